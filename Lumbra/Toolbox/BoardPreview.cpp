#include "Toolbox/BoardPreview.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Chat/CanvasFiles.h"
#include "Components/SkeletonPulse.h"
#include "Pages/CanvasSchemeHandler.h"
#include "Pages/PageScheme.h"
#include "Pages/WebKitLibrary.h"

namespace lumbra {

namespace {

// The fill behind every board, the same in light and dark: the canvas's paper.
constexpr GdkRGBA paper{247.0f / 255, 246.0f / 255, 243.0f / 255, 1};

const WidgetClass::Info previewClass{"board-preview", GTK_ACCESSIBLE_ROLE_PRESENTATION};

}  // namespace

BoardPreview::BoardPreview(std::filesystem::path folder, CanvasBoard board)
    : Glib::ObjectBase("LumbraBoardPreview"), WidgetClass(previewClass), Gtk::Widget() {
    set_overflow(Gtk::Overflow::HIDDEN);
    auto* block = Gtk::make_managed<Gtk::Box>();
    block->add_css_class("bg-field");
    skeleton_ = Gtk::make_managed<SkeletonPulse>(*block, "Loading the board");
    skeleton_->set_parent(*this);
    // A preview let go by its parent is disposed before this object's destructor runs,
    // and a disposed widget takes no calls: its frame callback and page go while it can.
    signal_destroy().connect(sigc::mem_fun(*this, &BoardPreview::letGo));
    show(std::move(folder), std::move(board));
}

BoardPreview::~BoardPreview() { letGo(); }

void BoardPreview::letGo() {
    if (drawnTick_ && gobj()) remove_tick_callback(drawnTick_);
    drawnTick_ = 0;
    dropPage();
}

void BoardPreview::show(std::filesystem::path folder, CanvasBoard board) {
    folder_ = std::move(folder);
    board_ = std::move(board);
    if (nearView_ && key(folder_, board_) != key_) load();
}

void BoardPreview::setNearView(bool near) {
    nearView_ = nearView_ || near;
    if (nearView_ && key(folder_, board_) != key_) load();
}

double BoardPreview::scale(double width, double height, const CanvasBoard& board) {
    if (board.width <= 0 || board.height <= 0) return 1;
    return std::min(width / double(board.width), height / double(board.height));
}

std::optional<std::string> BoardPreview::url(const std::string& file) {
    std::string encoded = file;
    if (char* escaped = g_uri_escape_string(file.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, false)) {
        encoded = escaped;
        g_free(escaped);
    }
    auto address = std::string(CanvasFiles::boardsBase) + encoded;
    if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    return address;
}

std::string BoardPreview::key(const std::filesystem::path& folder, const CanvasBoard& board) {
    std::ostringstream text;
    text.precision(17);
    text << folder.string() << "/" << board.file << "/" << board.modified;
    return text.str();
}

void BoardPreview::load() {
    // A new page shows the skeleton until it has drawn.
    key_ = key(folder_, board_);
    auto* page = asWebView(webkit().webkit_web_view_new());
    CanvasSchemeHandler::serve(page, folder_);
    gtk_widget_set_can_target(GTK_WIDGET(page), false);
    gtk_widget_set_focusable(GTK_WIDGET(page), false);
    // The board shows once its page has loaded and drawn; a page that fails shows what
    // it drew all the same.
    g_signal_connect(page, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<BoardPreview*>(self)->waitForFrames();
                     }),
                     this);
    dropPage();
    drawn_ = false;
    if (drawnTick_) remove_tick_callback(drawnTick_);
    drawnTick_ = 0;
    auto address = url(board_.file);
    if (address) webkit().webkit_web_view_load_uri(page, address->c_str());
    page_ = asWebView(g_object_ref_sink(page));
    gtk_widget_insert_before(GTK_WIDGET(page_), GTK_WIDGET(gobj()), skeleton_->gobj());
    if (!address) loaded();
    queue_allocate();
}

void BoardPreview::waitForFrames() {
    if (frameWait_) return;
    // Loaded is not yet drawn: the page answers once it has produced two frames. The script
    // runs in a world of its own, where the board's scripts can't hold it up. A page that
    // makes no frames while it is hidden shows after a while all the same. The script ends
    // by itself too: a call under way holds its page, cancelling it doesn't end it, and a
    // page let go makes no more frames, so it would be held for good.
    frameWait_ = g_cancellable_new();
    frameTimeout_ = Glib::signal_timeout().connect(
        [this] {
            loaded();
            return false;
        },
        2000);
    webkit().webkit_web_view_call_async_javascript_function(
        page_,
        "await Promise.race([new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))),"
        "                    new Promise(done => setTimeout(done, 2000))]);",
        -1, nullptr,
        "lumbra-preview", nullptr, frameWait_,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            if (auto* value = webkit().webkit_web_view_call_async_javascript_function_finish(asWebView(source), result, &error))
                g_object_unref(value);
            bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error) g_error_free(error);
            // A page that can't run the script shows what it drew all the same.
            if (!cancelled) static_cast<BoardPreview*>(self)->loaded();
        },
        this);
}

void BoardPreview::loaded() {
    frameTimeout_.disconnect();
    if (drawn_ || drawnTick_) return;
    // The page draws in its own process: give it a few frames to hand its first picture
    // over before the skeleton goes.
    drawnTick_ = add_tick_callback([this, frames = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
        if (++frames < 3) return true;
        drawnTick_ = 0;
        drawn_ = true;
        queue_allocate();
        queue_draw();
        return false;
    });
}

void BoardPreview::dropPage() {
    frameTimeout_.disconnect();
    if (frameWait_) {
        g_cancellable_cancel(frameWait_);
        g_object_unref(frameWait_);
        frameWait_ = nullptr;
    }
    if (!page_) return;
    g_signal_handlers_disconnect_by_data(page_, this);
    gtk_widget_unparent(GTK_WIDGET(page_));
    g_object_unref(page_);
    page_ = nullptr;
}

Gtk::SizeRequestMode BoardPreview::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void BoardPreview::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
    // The preview takes whatever room it is given.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void BoardPreview::size_allocate_vfunc(int width, int height, int) {
    skeleton_->set_child_visible(!drawn_);
    skeleton_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    if (!page_ || width <= 0 || height <= 0) return;
    // The page lays out and draws at the board's own size; the picture is scaled about the
    // centre of the preview.
    // A board's size comes from its file: a page is never laid out larger than this.
    constexpr std::int64_t largest = 16384;
    int boardWidth = int(std::clamp<std::int64_t>(board_.width, 1, largest));
    int boardHeight = int(std::clamp<std::int64_t>(board_.height, 1, largest));
    double zoom = std::min(double(width) / boardWidth, double(height) / boardHeight);
    int ignored = 0;
    gtk_widget_measure(GTK_WIDGET(page_), GTK_ORIENTATION_HORIZONTAL, -1, &ignored, nullptr, nullptr, nullptr);
    gtk_widget_measure(GTK_WIDGET(page_), GTK_ORIENTATION_VERTICAL, -1, &ignored, nullptr, nullptr, nullptr);
    graphene_point_t origin = GRAPHENE_POINT_INIT(float((width - boardWidth * zoom) / 2),
                                                  float((height - boardHeight * zoom) / 2));
    auto* transform = gsk_transform_scale(gsk_transform_translate(nullptr, &origin), float(zoom), float(zoom));
    // The page is on screen (so it draws) while the skeleton hides it.
    gtk_widget_allocate(GTK_WIDGET(page_), boardWidth, boardHeight, -1, transform);
}

void BoardPreview::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!drawn_) return snapshot_child(*skeleton_, snapshot);
    graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    gtk_snapshot_append_color(snapshot->gobj(), &paper, &all);
    if (page_) gtk_widget_snapshot_child(GTK_WIDGET(gobj()), GTK_WIDGET(page_), snapshot->gobj());
}

}  // namespace lumbra
