/*
 * Keeps a web page in step with a folder of design boards, and turns the marks made on those
 * boards into a text with saved pictures. Disk work goes through a shared queue, in turn for each
 * folder, and its results come back on the main loop, where the session's state lives. The watch
 * is a chain of callbacks: push theme and tool after a page load, list the folder, send what
 * differs, sleep, start over. A send is a second chain that frames and pictures one board at a
 * time, saves, then answers. Both chains hold the session, while queued folder jobs hold it
 * weakly.
 */
#include "Toolbox/CanvasSession.h"

#include <gdk/gdk.h>
#include <glibmm/main.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "Pages/CanvasSchemeHandler.h"
#include "Pages/PageLock.h"
#include "Pages/PageScheme.h"
#include "Pages/WebKitLibrary.h"
#include "Support/FolderQueue.h"
#include "Support/MainThread.h"
#include "Support/Paths.h"
#include "Toolbox/PageTheme.h"
#include "Toolbox/StalledListing.h"

namespace lumbra {

namespace {

using Clock = std::chrono::steady_clock;

// Gives the session, or null once its destructor has reset `self_`. The lock ends with this call,
// so the pointer is for immediate use on the main loop and must not be kept for a later callback.
CanvasSession* alive(const std::weak_ptr<CanvasSession*>& session) {
    auto held = session.lock();
    return held ? *held : nullptr;
}

// The whole-point region of `rect`, in the pixels of a picture of the visible page, as a
// PNG; nothing when the picture can't be taken or the region misses it.
void picture(WebKitWebView* page, CanvasRect rect, std::function<void(std::optional<std::string>)> done) {
    // Carries the request through the C callback's single data pointer.
    struct Job {
        CanvasRect rect;
        double viewWidth;
        std::function<void(std::optional<std::string>)> done;
    };
    // The view's width is noted now, in points, to be compared with the picture's width in pixels
    // when the snapshot arrives. The raw pointer owns the job until the callback takes it over.
    auto* job = new Job{rect, double(gtk_widget_get_width(GTK_WIDGET(page))), std::move(done)};
    webkit().webkit_web_view_get_snapshot(
        page, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes the job back, so every return below frees it.
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            GError* error = nullptr;
            GdkTexture* texture = webkit().webkit_web_view_get_snapshot_finish(asWebView(source), result, &error);
            g_clear_error(&error);
            if (!texture) return job->done(std::nullopt);
            int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
            // Pixels per point: a view 800 points wide pictured 1600 pixels wide gives 2. A view
            // without a width falls back to 1 instead of dividing by zero.
            double scale = job->viewWidth > 0 ? width / job->viewWidth : 1;
            // Widened to whole points first, then to whole pixels of the picture.
            auto left = int(std::floor(std::floor(job->rect.x) * scale));
            // Edges round outwards so no part of a mark on the border is cut. At scale 2, an x of
            // 10.4 with width 20.2 starts at 10 * 2 = 20 and ends at ceil(30.6) * 2 = 62, so the
            // crop is 42 pixels wide.
            auto top = int(std::floor(std::floor(job->rect.y) * scale));
            auto right = int(std::ceil(std::ceil(job->rect.x + job->rect.width) * scale));
            auto bottom = int(std::ceil(std::ceil(job->rect.y + job->rect.height) * scale));
            // A board may reach past the visible page. Clamping keeps the row copies below inside
            // the downloaded pixels, and a region wholly outside ends up empty or inverted, which
            // the next check catches.
            left = std::max(left, 0), top = std::max(top, 0);
            right = std::min(right, width), bottom = std::min(bottom, height);
            if (right <= left || bottom <= top) {
                g_object_unref(texture);
                return job->done(std::nullopt);
            }
            // Four bytes a pixel, as `gdk_texture_download` writes them, with no padding between
            // rows.
            auto stride = std::size_t(width) * 4;
            std::string pixels(stride * std::size_t(height), '\0');
            gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data()), stride);
            g_object_unref(texture);
            // The 42 pixel crop above has rows of 168 bytes. Each is cut out of a full row at
            // `left * 4`, since the picture's rows are longer than the crop's.
            auto rowBytes = std::size_t(right - left) * 4;
            std::string cropped;
            cropped.reserve(rowBytes * std::size_t(bottom - top));
            for (int row = top; row < bottom; ++row)
                cropped.append(pixels, std::size_t(row) * stride + std::size_t(left) * 4, rowBytes);
            auto* bytes = g_bytes_new(cropped.data(), cropped.size());
            // `GDK_MEMORY_DEFAULT` is the layout the download produced, so the cropped bytes need
            // no conversion. The stride is the crop's own row length, not the full picture's.
            auto* croppedTexture = gdk_memory_texture_new(right - left, bottom - top, GDK_MEMORY_DEFAULT, bytes, rowBytes);
            g_bytes_unref(bytes);
            auto* png = gdk_texture_save_to_png_bytes(croppedTexture);
            g_object_unref(croppedTexture);
            gsize size = 0;
            auto* encoded = static_cast<const char*>(g_bytes_get_data(png, &size));
            // Copied out before the unref below, which may free the memory `encoded` points into.
            std::string out(encoded, size);
            g_bytes_unref(png);
            job->done(std::move(out));
        },
        job);
}

bool isUTF8(const std::string& text) { return g_utf8_validate(text.data(), gssize(text.size()), nullptr); }

// One lister serves every canvas folder: a listing reads only the heads of the boards,
// so they take turns, but a folder that never answers (a network mount gone away) holds
// only its own.
FolderQueue& lister() {
    // Never deleted, so no destructor runs at exit while a folder's job may still be blocked on
    // the disk.
    static auto* queue = new FolderQueue(4);
    return *queue;
}

}  // namespace

// ---- the watch loop ----

struct CanvasSession::Watch::Loop : std::enable_shared_from_this<Loop> {
    std::shared_ptr<CanvasSession> session;  // let go when the watch is dropped
    bool dark = false;
    bool cancelled = false;
    // The page's ready count at the last full push. It differs from the bridge's count when the
    // page has loaded since, which is how a reload is noticed.
    std::int64_t pushedReady = 0;
    // The list the page has from this watch, against which each listing is compared; absent until
    // a render has been answered since the last page load.
    std::optional<std::vector<CanvasBoard>> rendered;
    // The zoom the page is known to have, absent meaning fit. It is kept apart from the session's
    // `zoom`, which the pane may change at any moment.
    std::optional<double> sentZoom;
    std::optional<Clock::time_point> busyUntil;
    sigc::connection sleep;

    // Every callback asks this first, because an answer can arrive after the watch was dropped; it
    // then gets null and the chain ends there.
    CanvasSession* live() const { return cancelled ? nullptr : session.get(); }

    // One turn of the loop. Each path through it ends in a single `rest`, or stops when cancelled,
    // so two turns never overlap.
    void pass() {
        auto* s = live();
        if (!s) return;
        auto ready = s->bridge_->readyCount.get();
        if (ready == pushedReady) return listBoards();
        // The page loaded, or loaded again, since the last push: push its whole state.
        rendered.reset();
        // The theme goes first, then the tool, then the boards through `listBoards`. The count is
        // the one read before sending: if the page loads again meanwhile, `ready` is 1 but the
        // bridge says 2, so the next pass pushes everything again.
        s->bridge_->send(CanvasCommand{CanvasCommand::Theme{dark, PageTheme::colors(dark ? ColorScheme::dark : ColorScheme::light)}}.message(), [self = shared_from_this(), ready] {
            auto* s = self->live();
            if (!s) return;
            s->sendTool();
            self->pushedReady = ready;
            self->listBoards();
        });
    }

    void listBoards() {
        auto* s = live();
        if (!s) return;
        // Nothing can be rendered before the page's first ready, so the loop just sleeps and looks
        // again.
        if (s->bridge_->readyCount.get() <= 0) return rest();
        s->listFolder([self = shared_from_this()](std::vector<CanvasBoard> boards) {
            self->listed(std::move(boards));
        });
    }

    void listed(std::vector<CanvasBoard> boards) {
        auto* s = live();
        if (!s) return;
        // Set at every listing, even when the boards are unchanged and nothing is rendered.
        s->nextRevision.set(CanvasFiles::nextRevision(boards));
        if (!rendered || boards != *rendered) {
            // Busy only for a board that is new or newly saved while boards are shown.
            if (rendered && CanvasFiles::saved(boards, *rendered)) {
                // A further save while busy moves the end forward, so a run of saves shows as one
                // busy spell.
                busyUntil = Clock::now() + s->timing_.busyHold;
                s->isBusy.set(true);
            }
            auto zoom = s->zoom.get();
            CanvasCommand render{CanvasCommand::Render{std::string(CanvasFiles::boardsBase), boards, zoom}};
            // The state is updated only when the send answers, with the copies that were sent. The
            // render carries the zoom too, so `sentZoom` follows without a command of its own.
            s->bridge_->send(render.message(), [self = shared_from_this(), boards, zoom]() mutable {
                auto* s = self->live();
                if (!s) return;
                s->boards.set(boards);
                s->hasRendered.set(true);
                self->rendered = std::move(boards);
                self->sentZoom = zoom;
                self->rest();
            });
            return;
        }
        const auto& zoom = s->zoom.get();
        // With `sentZoom` at 0.5, a pane button setting 0.625 while the page shows 0.5 sends a
        // command. If the page itself reported 0.8, `zoom` and `zoomShown` are both 0.8 and only
        // `sentZoom` is brought up to date.
        if (zoom != sentZoom) {
            // A zoom the page itself shows already needs no command.
            if (zoom && *zoom == s->zoomShown.get()) {
                sentZoom = zoom;
            } else {
                // What was sent is what the page has, even when the person zoomed again meanwhile.
                s->bridge_->send(CanvasCommand{CanvasCommand::SetZoom{zoom}}.message(), [self = shared_from_this(), zoom] {
                    auto* s = self->live();
                    if (!s) return;
                    self->sentZoom = zoom;
                    self->rest();
                });
                return;
            }
        }
        rest();
    }

    void rest() {
        auto* s = live();
        if (!s) return;
        // Checked once a turn, so the flag outlasts the hold by up to a turn: with a poll of 400
        // ms and a hold of 2500 ms it clears after about 2800 ms when listings take no time.
        if (busyUntil && *busyUntil < Clock::now()) {
            busyUntil.reset();
            s->isBusy.set(false);
        }
        // The timer fires once, as the callback returns false; the pass it starts sets the next
        // one.
        sleep = Glib::signal_timeout().connect(
            [self = shared_from_this()] {
                self->pass();
                return false;
            },
            static_cast<unsigned>(s->timing_.poll.count()));
    }
};

// Callbacks under way may keep the loop alive after the handle has gone. `cancelled` is set first
// so they stop at `live`, and the session is released last because clearing `isBusy` still needs
// it.
CanvasSession::Watch::~Watch() {
    loop_->cancelled = true;
    loop_->sleep.disconnect();
    loop_->session->isBusy.set(false);
    loop_->session.reset();
}

// The first pass runs before the handle is returned. The session must already be owned by a
// `shared_ptr`, or `shared_from_this` throws.
std::unique_ptr<CanvasSession::Watch> CanvasSession::watch(bool dark) {
    auto loop = std::make_shared<Watch::Loop>();
    loop->session = shared_from_this();
    loop->dark = dark;
    loop->pass();
    return std::make_unique<Watch>(std::move(loop));
}

// ---- sending marks ----

struct CanvasSession::Sending : std::enable_shared_from_this<Sending> {
    std::shared_ptr<CanvasSession> session;
    std::vector<CanvasAnnotate::Mark> marks;
    std::vector<CanvasAnnotate::Board> boards;
    // The index of the board to frame next; it moves on before the request, so a board that fails
    // is skipped and not tried again.
    std::size_t next = 0;
    // The pictures taken, by board file, to be saved.
    std::vector<std::pair<std::string, std::string>> taken;
    std::function<void(std::optional<std::string>)> done;

    // What the folder's turn found: the pictures saved, by board file, and the lines.
    struct Saved {
        std::map<std::string, std::string, std::less<>> pictures;
        std::map<std::string, std::int64_t, std::less<>> lines;
    };

    // One board after the other: frame it, picture it; then the pictures are saved.
    void nextBoard() {
        auto* s = session.get();
        if (next == boards.size()) return save(*s);
        auto board = boards[next++];
        s->bridge_->request(
            s->timing_.frameTimeout,
            [&board](const std::string& id) { return CanvasCommand{CanvasCommand::Frame{id, board.file}}.message(); },
            [self = shared_from_this(), board](std::optional<PluginMessage> answer) {
                auto* s = self->session.get();
                auto event = answer ? CanvasEvent::from(*answer) : std::nullopt;
                const auto* framed = event ? event->as<CanvasEvent::Framed>() : nullptr;
                // No answer in time, another event, no rectangle, or one a point or less in either
                // direction: the send goes on without a picture of this board.
                if (!framed || !framed->rect || framed->rect->width <= 1 || framed->rect->height <= 1)
                    return self->nextBoard();
                // The next board is framed only after this picture is taken, since the snapshot
                // shows the visible page and another frame would change what is in view.
                picture(s->page_, *framed->rect, [self, board](std::optional<std::string> png) {
                    if (png) self->taken.emplace_back(board.file, std::move(*png));
                    self->nextBoard();
                });
            });
    }

    // The time is read once, so all pictures of a send carry the same number in their names.
    void save(CanvasSession& s) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
        // The work runs on another thread, so it gets its own copies and never touches the
        // session. `marks` is copied, not moved, because `finish` still needs it.
        s.inFolder<Saved>(
            [project = s.project_.path, folder = s.folder_, taken = std::move(taken), marks = marks, seconds] {
                Saved saved;
                for (const auto& [board, png] : taken) {
                    // Named after the session's own board, never a name the page gave. A
                    // board that can't be saved goes without a picture; its marks are
                    // still in the text.
                    CanvasBoard shown;
                    shown.file = board;
                    if (auto file = ProjectFolder(project).saveNewFile(
                            "annotations", CanvasSession::pictureName(shown.name(), seconds), ".png", png))
                        saved.pictures[board] = file->string();
                }
                saved.lines = CanvasSession::elementLines(folder, marks);
                return saved;
            },
            [self = shared_from_this()](Saved saved) { self->finish(*self->session, std::move(saved)); });
    }

    void finish(CanvasSession& s, Saved saved) {
        // Sent also when no picture could be taken, as each board may have been framed by then.
        sendCommandTask(CanvasCommand{CanvasCommand::Restore{}}, *s.bridge_);
        auto text = CanvasAnnotate::prompt(marks, s.folder_.string(), saved.pictures, saved.lines);
        std::vector<std::string> ids;
        for (const auto& mark : marks) ids.push_back(mark.id);
        sendCommandTask(CanvasCommand{CanvasCommand::MarkSent{std::move(ids)}}, *s.bridge_);
        s.marks.set({});
        // Cleared before `done` runs, so the receiver sees the send as over and may start another.
        s.isSending.set(false);
        done(std::move(text));
    }
};

void CanvasSession::sendMarks(std::function<void(std::optional<std::string>)> done) {
    // Both refusals answer at once, inside this call; callers must be ready for `done` to run
    // before `sendMarks` returns.
    if (isSending.get()) return done(std::nullopt);
    auto counted = boardMarks(marks.get());
    if (counted.empty()) return done(std::nullopt);
    isSending.set(true);
    auto sending = std::make_shared<Sending>();
    sending->session = shared_from_this();
    sending->marks = std::move(counted);
    // Taken from `sending->marks`, as `counted` has been moved from. The marks are filtered by
    // then, so no other file name reaches the page or the disk.
    sending->boards = CanvasAnnotate::boards(sending->marks);
    sending->done = std::move(done);
    sending->nextBoard();
}

std::vector<CanvasAnnotate::Mark> CanvasSession::boardMarks(std::vector<CanvasAnnotate::Mark> given) {
    std::erase_if(given, [](const CanvasAnnotate::Mark& mark) { return !CanvasFiles::isBoardName(mark.file); });
    return given;
}

std::map<std::string, std::int64_t, std::less<>> CanvasSession::elementLines(
    const std::filesystem::path& canvas, const std::vector<CanvasAnnotate::Mark>& marks) {
    std::map<std::string, std::int64_t, std::less<>> lines;
    for (const auto& mark : boardMarks(marks)) {
        // A mark without an element, an unreadable board, text that isn't UTF-8 or an element not
        // found leaves the mark out of the result, so a missing id means no known line.
        if (!mark.element) continue;
        // Read afresh for every mark: the assistant may rewrite a board at any time.
        int folder = CanvasFiles::openFolder(canvas);
        int fd = openBeneath(folder, mark.file);
        // The open board has its own descriptor and doesn't need the folder's any more.
        if (folder >= 0) ::close(folder);
        auto html = fd >= 0 ? readOpenFile(fd, CanvasSchemeHandler::boardReadLimit) : std::nullopt;
        if (fd >= 0) ::close(fd);
        if (!html || !isUTF8(*html)) continue;
        if (auto line = CanvasAnnotate::line(*mark.element, *html)) lines[mark.id] = *line;
    }
    return lines;
}

// A board "Home" taken at 1700000000 gives "Home · 1700000000".
std::string CanvasSession::pictureName(const std::string& board, std::int64_t seconds) {
    return board + " \u00b7 " + std::to_string(seconds);
}

// ---- the session ----

CanvasSession::CanvasSession(Project project, std::string name, Timing timing)
    : project_(std::move(project)),
      name_(std::move(name)),
      folder_(CanvasFiles::folder(name_, ProjectFolder(project_.path))),
      timing_(timing),
      self_(std::make_shared<CanvasSession*>(this)) {
    // Made without following a link at ".lumbra", "canvas" or the canvas's own name, off
    // the main loop like every touch of the folder, ahead of its first listing.
    lister().post(folder_, [path = project_.path, name = name_] {
        // Only the folder's existence matters here, so the descriptor is closed at once.
        if (int folder = ProjectFolder(path).openFolder("canvas/" + name, true); folder >= 0) ::close(folder);
    });

    auto* contents = webkit().webkit_user_content_manager_new();
    bridge_ = std::make_unique<PluginBridge>(contents);
    page_ = asWebView(g_object_new(webkit().webkit_web_view_get_type(), "user-content-manager", contents, nullptr));
    // A new widget's reference is floating; sinking it makes it the session's own, so the page
    // survives being taken out of a pane. The destructor gives it back.
    g_object_ref_sink(page_);
    // The view holds its own reference to the manager by now.
    g_object_unref(contents);
    CanvasSchemeHandler::serve(page_, folder_);
    // The page's scripts run in the bridge's world, out of the boards' reach.
    for (const char* script : {"plugins/_shared/bridge.js", "plugins/_shared/theme.js", "plugins/canvas/canvas.js"})
        bridge_->addScript(CanvasSchemeHandler::script(script), CanvasFiles::scheme);
    PageLock::keepOn(page_, CanvasFiles::scheme, std::string(CanvasFiles::indexURL));
    bridge_->setPage(page_);
    webkit().webkit_settings_set_enable_developer_extras(webkit().webkit_web_view_get_settings(page_), TRUE);
    // The session owns the bridge, so a strong reference here would be a cycle that keeps both
    // alive. Messages that parse to no event are dropped.
    bridge_->onMessage = [weak = std::weak_ptr<CanvasSession*>(self_)](const PluginMessage& message) {
        auto event = CanvasEvent::from(message);
        if (!event) return;
        if (auto* session = alive(weak)) session->handle(*event);
    };
    // Loading starts after the scheme handler, scripts, lock and message callback are in place, so
    // the first page load already goes through them.
    webkit().webkit_web_view_load_uri(page_, std::string(CanvasFiles::indexURL).c_str());
    // A design asked for before the page shows its boards must know them already.
    listRevision(nullptr);
}

// `self_` goes first, so a callback that runs during the rest of the teardown finds no session.
// The bridge goes before the page it was given.
CanvasSession::~CanvasSession() {
    self_.reset();
    bridge_.reset();
    g_object_unref(page_);
}

// `asked` and `answered` both run on the main loop, once for each job, around work done on the
// lister's thread. `done` runs even without a session, so it must check for one itself or hold it,
// as a send does.
template <typename Result>
void CanvasSession::inFolder(std::function<Result()> work, std::function<void(Result)> done,
                             std::function<void()> listed) {
    patience_.asked();
    lister().post(folder_, [work = std::move(work), listed = std::move(listed), done = std::move(done),
                            weak = std::weak_ptr<CanvasSession*>(self_)]() mutable {
        auto result = work();
        if (listed) listed();
        runOnMain([weak, done = std::move(done), result = std::move(result)]() mutable {
            // The folder's jobs answer in turn: the next one is waited on from now.
            if (auto* session = alive(weak)) session->patience_.answered();
            done(std::move(result));
        });
    });
}

// `StalledListing::current()` is read here on the caller's thread, while the wait on it happens in
// the folder's turn.
void CanvasSession::listFolder(std::function<void(std::vector<CanvasBoard>)> done, std::function<void()> listed) {
    inFolder<std::vector<CanvasBoard>>(
        [folder = folder_, stalled = StalledListing::current()] {
            stalled.waitFor(folder);
            return CanvasFiles::scan(folder);
        },
        std::move(done), std::move(listed));
}

// `nextRevision` is set before `done` runs, so both agree. `done` may be null, as when the
// constructor only wants the number refreshed.
void CanvasSession::listRevision(std::function<void(int)> done, std::function<void()> listed) {
    listFolder(
        [weak = std::weak_ptr<CanvasSession*>(self_), done = std::move(done)](std::vector<CanvasBoard> boards) {
            auto revision = CanvasFiles::nextRevision(boards);
            if (auto* session = alive(weak)) session->nextRevision.set(revision);
            if (done) done(revision);
        },
        std::move(listed));
}

// The ink is stored first because `sendTool` reads it from there.
void CanvasSession::setInk(CanvasAnnotate::Ink chosen) {
    ink.set(chosen);
    sendTool();
}

void CanvasSession::handle(const CanvasEvent& event) {
    // A shown zoom is only a report and leaves the choice in `zoom` alone: after a fit, `zoom`
    // stays absent while `zoomShown` follows the page.
    if (const auto* shown = event.as<CanvasEvent::Shown>()) {
        zoomShown.set(shown->zoom);
    } else if (const auto* zoomed = event.as<CanvasEvent::Zoomed>()) {
        // Both are set to the same value, which lets the watch see that the page already has this
        // zoom and send nothing back.
        zoomShown.set(zoomed->zoom);
        zoom.set(zoomed->zoom);
    } else if (const auto* fitted = event.as<CanvasEvent::Fitted>()) {
        zoomShown.set(fitted->zoom);
        zoom.set(std::nullopt);
    } else if (const auto* reported = event.as<CanvasEvent::Marks>()) {
        marks.set(reported->marks);
    } else if (const auto* chosen = event.as<CanvasEvent::Tool>()) {
        // The tool is sent back to the page so that it also gets the current ink.
        tool.set(chosen->tool);
        sendTool();
    } else if (event.as<CanvasEvent::Escape>()) {
        tool.set(CanvasAnnotate::Tool::hand);
        sendTool();
    }
    // "ready" is counted by the bridge; a late "annotate.framed", comment and revision
    // menu requests need nothing here.
}

void CanvasSession::sendTool() {
    // A choice made before the first ready isn't lost: it stays in `tool` and `ink`, and the watch
    // calls this again after each page load.
    if (bridge_->readyCount.get() < 1) return;
    sendCommandTask(CanvasCommand{CanvasCommand::SetTool{tool.get(), ink.get()}}, *bridge_);
}

void CanvasSession::sendCommandTask(const CanvasCommand& command, PluginBridge& bridge) { bridge.send(command.message()); }

void CanvasSession::choose(CanvasAnnotate::Tool chosen) {
    // `tool` never holds the note: the hand is set in its place, and `sendTool` below tells the
    // page after the note command.
    if (chosen == CanvasAnnotate::Tool::note) {
        tool.set(CanvasAnnotate::Tool::hand);
        sendCommandTask(CanvasCommand{CanvasCommand::AddNote{ink.get()}}, *bridge_);
    } else {
        // Pressing the hand while it is chosen leaves the hand, as both outcomes are the same.
        tool.set(chosen == tool.get() ? CanvasAnnotate::Tool::hand : chosen);
    }
    sendTool();
}

}  // namespace lumbra
