#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

#include "Chat/Library.h"
#include "App/ModelFixture.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/ChatView.h"
#include "ChatScreen/WidgetSupport.h"
#include "Components/SkeletonPulse.h"
#include "Shell/AppCommands.h"
#include "Shell/MainWindow.h"
#include "Toolbox/BoardPreview.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryPane.h"
#include "Toolbox/LibraryStyle.h"
#include "Toolbox/PlanPreview.h"
#include "Toolbox/ModelOnScreen.h"
#include "Toolbox/ToolboxColumn.h"
#include "Toolbox/PageWatch.h"
#include "common/FocusRingCheck.h"
#include "common/HungFolder.h"
#include "common/RingWatch.h"

namespace lumbra {
namespace {

using namespace std::chrono_literals;
using test::GtkSession;

void writeBoard(const Project& project, const std::string& canvas, const std::string& file, double mtime = 0) {
    auto path = ProjectFolder(project.path).canvases() / canvas / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "<!doctype html><title>" << file << "</title><h1>" << file << "</h1>";
    if (mtime > 0)
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(std::int64_t(mtime)));
}

// The longest time the main loop went without running a 5 ms timer while it lives.
class StallMeter {
public:
    StallMeter() {
        tick_ = Glib::signal_timeout().connect(
            [this] {
                auto now = std::chrono::steady_clock::now();
                longest_ = std::max(longest_, now - last_);
                last_ = now;
                return true;
            },
            5);
    }
    ~StallMeter() { tick_.disconnect(); }
    std::chrono::milliseconds longest() const { return std::chrono::duration_cast<std::chrono::milliseconds>(longest_); }

private:
    sigc::connection tick_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_{};
};

// The writing end of a FIFO, opened whenever a reader waits at the other end (the open
// succeeds only then). It holds a reader for `hold`, then lets it go with an end of
// file, so a reader that should never have opened the FIFO shows as a count, not a hang.
class FIFOWriter {
public:
    FIFOWriter(std::filesystem::path fifo, std::chrono::milliseconds hold)
        : thread_([this, fifo = std::move(fifo), hold] {
              while (!stop_) {
                  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      ++readers_;
                      std::this_thread::sleep_for(hold);
                      ::close(fd);
                  } else {
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  }
              }
          }) {}
    ~FIFOWriter() {
        stop_ = true;
        thread_.join();
    }
    int readers() const { return readers_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> readers_{0};
    std::thread thread_;
};

// The frames of a window that draw none of some pages anew, and how often each page is
// drawn anew, while it lives. A widget's paintable is told each time the widget is drawn,
// just after the frame that drew it.
class PageRedraws {
public:
    PageRedraws(Gtk::Window& window, const std::vector<WebKitWebView*>& pages) : counts_(pages.size(), 0) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            paintables_.push_back(Gtk::WidgetPaintable::create(*Glib::wrap(GTK_WIDGET(pages[i]))));
            connections_.push_back(paintables_.back()->signal_invalidate_contents().connect([this, i] {
                ++counts_[i];
                // The frame just drawn was the page's.
                if (lastCounted_) --otherFrames_;
                lastCounted_ = false;
            }));
        }
        clock_ = window.get_frame_clock();
        afterPaint_ = g_signal_connect_swapped(clock_->gobj(), "after-paint", G_CALLBACK(+[](PageRedraws* self) {
                                                   ++self->otherFrames_;
                                                   self->lastCounted_ = true;
                                               }),
                                               this);
    }
    ~PageRedraws() {
        g_signal_handler_disconnect(clock_->gobj(), afterPaint_);
        for (auto& connection : connections_) connection.disconnect();
    }
    PageRedraws(const PageRedraws&) = delete;
    PageRedraws& operator=(const PageRedraws&) = delete;

    int otherFrames() const { return otherFrames_; }
    int mostOfAPage() const { return counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end()); }

private:
    std::vector<Glib::RefPtr<Gtk::WidgetPaintable>> paintables_;
    std::vector<sigc::connection> connections_;
    Glib::RefPtr<Gdk::FrameClock> clock_;
    gulong afterPaint_ = 0;
    std::vector<int> counts_;
    int otherFrames_ = 0;
    bool lastCounted_ = false;  // whether the last frame drawn counts among the others
};

class LibraryPaneOnScreen : public test::ModelOnScreen {
protected:
    // The pane of `project` in a window of its own, on screen.
    LibraryPane& show(const Project& project, std::chrono::milliseconds interval, LibraryClock clock = {}) {
        window = new Gtk::Window();
        window->set_default_size(760, 600);
        pane = Gtk::make_managed<LibraryPane>(*model, project, interval, std::move(clock));
        stored = count(pane->items);
        // Until its first scan returns, a new pane says nothing either way: it waits on folders.
        EXPECT_EQ(pane->rows(), LibraryRows::rows({}, {}, {project}, project.id, 1, {true, {}}));
        EXPECT_EQ(pane->rows().back().text, "");
        window->set_child(*pane);
        EXPECT_TRUE(test::present(*window));
        return *pane;
    }

    // The pane over a project of `count` canvases without boards, laid out in three
    // columns (760 points) with about three rows of cards on screen (600 points).
    void showCanvases(int count) {
        auto shop = addRepository("shop");
        for (int i = 0; i < count; ++i) CanvasFiles::create("Canvas " + std::to_string(i), ProjectFolder(shop.path));
        show(shop, 10min);
        ASSERT_TRUE(test::runLoopUntil([&] { return pane->items->size() == std::size_t(count) && card(pane->items->front().name); }));
        ASSERT_TRUE(test::runLoopUntil([&] { return pane->rows()[1].entries.size() == 3; }));
    }

    LibraryCard* card(const std::string& name) {
        return test::findWidget<LibraryCard>(*window, [&](LibraryCard& c) { return c.entry().name == name; });
    }
    bool shows(const std::string& text) {
        return test::findWidget<Gtk::Label>(*window, [&](Gtk::Label& l) { return l.get_text() == Glib::ustring(text) && l.is_drawable(); });
    }

    // The name of the card whose menu has the keyboard, or what else has it.
    std::string focused() {
        auto* focus = window->get_focus();
        for (auto* at = focus; at; at = at->get_parent())
            if (auto* card = dynamic_cast<LibraryCard*>(at))
                return focus->is_ancestor(card->menuButton()) ? card->entry().name : "not the menu";
        return focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nothing";
    }
    int cards() {
        int made = 0;
        test::findWidget<LibraryCard>(*window, [&](LibraryCard&) { return ++made, false; });
        return made;
    }
    // Whether `widget` is drawn in the visible part of the pane's list: wholly, or at all.
    bool inView(Gtk::Widget& widget, bool wholly = true) {
        auto* scroller = test::findWidget<Gtk::ScrolledWindow>(*pane);
        auto bounds = test::boundsIn(widget, *scroller);
        double top = bounds.origin.y, bottom = top + bounds.size.height;
        if (!widget.get_mapped() || bounds.size.height <= 0) return false;
        return wholly ? top >= -0.5 && bottom <= scroller->get_height() + 0.5 : bottom > 0 && top < scroller->get_height();
    }

    // The pages on screen.
    std::vector<WebKitWebView*> pagesOnScreen() {
        std::vector<WebKitWebView*> pages;
        test::findWidget<BoardPreview>(*window, [&](BoardPreview& p) {
            if (p.page() && gtk_widget_get_mapped(GTK_WIDGET(p.page()))) pages.push_back(p.page());
            return false;
        });
        return pages;
    }
    // Waits until each of `pages` has handed the window the frames it has drawn; false when
    // some don't within the bound. A page answers after its second animation frame, which
    // it starts only once the window has taken the first: however late a loaded machine
    // drew them, nothing of its load is on its way any more.
    static bool framesTaken(const std::vector<WebKitWebView*>& pages) {
        // Held by each call too: one answering after a failed wait counts into no freed frame.
        auto answered = std::make_shared<int>(0);
        for (auto* page : pages)
            webkit_web_view_call_async_javascript_function(
                page, "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));", -1,
                nullptr, "lumbra-test", nullptr, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::shared_ptr<int>> count(static_cast<std::shared_ptr<int>*>(data));
                    if (auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                            result, nullptr))
                        g_object_unref(value);
                    ++**count;
                },
                new std::shared_ptr<int>(answered));
        return test::runLoopUntil([&] { return *answered == int(pages.size()); }, test::eventWait);
    }

    LibraryPane* pane = nullptr;
    std::shared_ptr<int> stored;  // how often the pane stored a scan's entries
};

TEST_F(LibraryPaneOnScreen, EntriesAppearOnTheirOwnAfterTheFirstScanAndEachRescan) {
    auto shop = addRepository("shop", {"Checkout"});
    auto& shown = show(shop, 50ms);
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Checkout"); }));
    EXPECT_TRUE(shows("this project"));
    EXPECT_TRUE(shows(LibraryCard::noBoards));

    // The assistant writes a canvas and a plan: no action of the person's is needed.
    writeBoard(shop, "Landing", "R1A Hero.html");
    ProjectFolder(shop.path).save("# Launch plan\n\nShip **it**.");
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Landing") && card("launch-plan.md"); }, test::eventWait));
    EXPECT_TRUE(shows("Launch plan"));
    // Rows are handed from entry to entry: look the card up afresh each time.
    auto preview = [&]() -> BoardPreview* {
        auto* landing = card("Landing");
        return landing ? test::findWidget<BoardPreview>(*landing) : nullptr;
    };
    ASSERT_TRUE(test::runLoopUntil([&] { return preview() && preview()->page(); }, test::eventWait));
    EXPECT_EQ(preview()->loadedKey(), BoardPreview::key(ProjectFolder(shop.path).canvases() / "Landing",
                                                        card("Landing")->entry().newestBoard().value()));
    // The board itself, served through the canvas scheme at its percent-encoded address.
    ASSERT_TRUE(test::runLoopUntil(
        [&] {
            auto* title = preview() ? webkit_web_view_get_title(preview()->page()) : nullptr;
            return title && std::string(title) == "R1A Hero.html";
        },
        test::eventWait));
    EXPECT_STREQ(webkit_web_view_get_uri(preview()->page()), "lumbra-canvas://canvas/b/R1A%20Hero.html");
    EXPECT_TRUE(shown.reloading());

    // Leaving the screen ends the loop.
    window->hide();
    EXPECT_FALSE(shown.reloading());
}

TEST_F(LibraryPaneOnScreen, APlanThatIsAFIFONeverHoldsUpTheMainLoopAndALinkToOneIsNoPlan) {
    auto shop = addRepository("shop");
    ProjectFolder folder(shop.path);
    folder.save("# Launch plan\n\nShip **it**.");
    auto fifo = folder.plans() / "fifo.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo.md", folder.plans() / "link.md");
    FIFOWriter writer(fifo, 2s);
    StallMeter meter;
    show(shop, 50ms);
    auto preview = [&](const std::string& name) -> PlanPreview* {
        auto* plan = card(name);
        return plan ? test::findWidget<PlanPreview>(*plan) : nullptr;
    };
    ASSERT_TRUE(test::runLoopUntil([&] {
        for (const char* name : {"launch-plan.md", "fifo.md"})
            if (!preview(name) || preview(name)->isReading()) return false;
        return true;
    }));
    EXPECT_NE(preview("launch-plan.md")->get_text().raw().find("Ship it."), std::string::npos);
    EXPECT_EQ(preview("fifo.md")->get_text(), "");
    EXPECT_EQ(card("link.md"), nullptr);  // a link is no plan
    auto scanned = pane->scans();
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->scans() >= scanned + 3; }));  // rescans
    EXPECT_EQ(writer.readers(), 0) << "a preview opened the FIFO";
    std::printf("longest main-loop stall with a FIFO plan on screen: %lld ms\n",
                static_cast<long long>(meter.longest().count()));
}

TEST_F(LibraryPaneOnScreen, AnUnchangedLibraryIsStoredOnceAndARewrittenBoardAgain) {
    auto shop = addRepository("shop");
    writeBoard(shop, "Checkout", "R1A.html", 600);
    show(shop, 20ms);
    // The card is made as the list lays out its rows, a frame after they are stored.
    ASSERT_TRUE(test::runLoopUntil([&] { return *stored == 1 && card("Checkout"); }));
    auto* preview = test::findWidget<BoardPreview>(*card("Checkout"));
    ASSERT_TRUE(preview);
    auto key = preview->loadedKey();
    auto scanned = pane->scans();
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->scans() >= scanned + 5; }));  // many more, all alike
    EXPECT_EQ(*stored, 1);

    writeBoard(shop, "Checkout", "R1A.html");
    ASSERT_TRUE(test::runLoopUntil([&] { return *stored == 2; }));
    ASSERT_TRUE(test::runLoopUntil([&] {
        auto* shown = card("Checkout");
        return shown && test::findWidget<BoardPreview>(*shown)->loadedKey() != key;
    }));
}

TEST_F(LibraryPaneOnScreen, FilterAndSearchNarrowTheGroupsAsTyped) {
    auto shop = addRepository("shop", {"Checkout"});
    auto blog = addRepository("blog", {"Header"});
    ProjectFolder(shop.path).save("# Launch plan\n");
    show(shop, 10min);
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Checkout") && card("Header") && card("launch-plan.md"); }));
    // The pane's own project leads even though blog was opened later.
    ASSERT_EQ(pane->rows().front().project.name, "shop");

    auto* plans = test::findWidget<Gtk::Button>(*pane, [](Gtk::Button& b) {
        return b.has_css_class("segment") && b.get_accessible_role() == Gtk::Accessible::Role::BUTTON &&
               test::findWidget<Gtk::Label>(b, [](Gtk::Label& l) { return l.get_text() == "Plans"; });
    });
    ASSERT_TRUE(plans);
    ASSERT_TRUE(test::click(*plans));
    ASSERT_TRUE(test::runLoopUntil([&] { return !card("Checkout") && card("launch-plan.md"); }));
    EXPECT_FALSE(shows("blog"));  // no visible entry, no header

    pane->searchField().grab_focus();
    ASSERT_TRUE(test::typeText("CHECK"));
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->filter().search == "CHECK"; }));
    ASSERT_TRUE(test::runLoopUntil([&] { return shows(LibraryRows::nothingMatches); }));
    EXPECT_FALSE(shows("shop"));

    // "All" again: the canvas whose title holds the search shows.
    auto* all = test::findWidget<Gtk::Button>(*pane, [](Gtk::Button& b) {
        return b.has_css_class("segment") &&
               test::findWidget<Gtk::Label>(b, [](Gtk::Label& l) { return l.get_text() == "All"; });
    });
    ASSERT_TRUE(all && test::click(*all));
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Checkout"); }));
    (void)blog;
}

TEST_F(LibraryPaneOnScreen, AddingAProjectRestartsTheLoopAtOnce) {
    auto shop = addRepository("shop");
    show(shop, 10min);
    // The first scan: an empty library, stored as it was.
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->scans() == 1; }));
    EXPECT_TRUE(shows(LibraryRows::nothingYet));
    // No 10-minute wait: the new project's entries come with the restarted loop.
    addRepository("blog", {"Header"});
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Header") != nullptr; }));
    EXPECT_EQ(*stored, 1);
    EXPECT_TRUE(shows("blog"));
}

// One project's canvas folder never answers (a network mount gone away): the library
// says it waits for that project, never that it has nothing, and the other project's
// canvases and plans come and go with its rescans meanwhile; once the folder answers,
// its entries come and the note goes.
TEST_F(LibraryPaneOnScreen, AFolderThatDoesntAnswerHoldsBackOnlyItsOwnProject) {
    test::TempDir hook;
    auto stall = hook / "stalled";
    test::writeFile(stall, "Stuck\n");
    auto shop = addRepository("shop");
    addRepository("slow", {"Stuck"});
    // Set once the projects' toolboxes have their listings, which the hook would hold too.
    test::ScopedEnv stalled{"LUMBRA_TEST_STALLED_LISTING", stall.string()};
    show(shop, 20ms);
    auto waiting = LibraryRows::waitingText({"slow"});
    bool saidEmpty = false;
    auto drawn = window->get_frame_clock()->signal_paint().connect([&] { saidEmpty = saidEmpty || shows(LibraryRows::nothingYet); });
    // Whichever the pane says first, it must be the wait.
    ASSERT_TRUE(test::runLoopUntil([&] { return shows(waiting) || shows(LibraryRows::nothingYet); }));
    ASSERT_FALSE(shows(LibraryRows::nothingYet));
    EXPECT_EQ(pane->waiting(), (LibraryWaiting{false, {"slow"}}));

    CanvasFiles::create("Checkout", ProjectFolder(shop.path));
    ProjectFolder(shop.path).save("# Launch plan\n");
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Checkout") && card("launch-plan.md"); }));
    EXPECT_TRUE(shows(waiting));
    EXPECT_FALSE(card("Stuck"));
    EXPECT_FALSE(shows("slow"));

    std::filesystem::remove(stall);
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Stuck") && !shows(waiting); }));
    EXPECT_TRUE(shows("slow"));
    EXPECT_EQ(pane->rows().front().project.name, "shop");
    drawn.disconnect();
    EXPECT_FALSE(saidEmpty) << "the library said it had nothing while it waited";
}

// More projects whose canvas folder never answers than the folder readers have threads,
// listed before two that answer: the answering ones show at once and keep showing with
// each rescan, and the note names only the hung ones, never the pane's own project.
TEST_F(LibraryPaneOnScreen, MoreHungFoldersThanReadersHoldBackOnlyTheirOwnProjects) {
    constexpr int hung = 6;  // the readers' bound is 4
    // The library lists the projects newest first: the hung ones, then these.
    auto shop = addRepository("shop", {"Checkout"});
    addRepository("late", {"Header"});
    std::vector<std::unique_ptr<test::TempDir>> scratch;
    std::vector<std::unique_ptr<test::HungFolder>> folders;
    std::vector<std::string> names;  // in the library's order
    for (int i = 0; i < hung; ++i) {
        auto project = addRepository("hung" + std::to_string(i));
        names.insert(names.begin(), project.name);
        scratch.push_back(std::make_unique<test::TempDir>());
        folders.push_back(std::make_unique<test::HungFolder>(ProjectFolder(project.path).canvases(), scratch.back()->path()));
    }
    show(shop, 20ms);
    // "At once" is well within this bound: a reader waits a fifth of a second per group of
    // hung folders before it starts on one that may answer.
    constexpr auto atOnce = 30s;
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Header") && card("Checkout"); }, atOnce))
        << "the answering projects never showed behind the hung ones";
    // The note names `expected`; `drawn`: and is on screen (below the cards of three
    // projects it is out of view).
    auto waitsFor = [&](std::vector<std::string> expected, bool drawn = true) {
        auto named = pane->waiting().projects;
        std::sort(named.begin(), named.end());
        std::sort(expected.begin(), expected.end());
        auto text = LibraryRows::waitingText(pane->waiting().projects);
        return named == expected && pane->rows().back().text == text && (!drawn || shows(text));
    };
    ASSERT_TRUE(test::runLoopUntil([&] { return waitsFor(names); }));
    auto scans = pane->scans();
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->scans() >= scans + 2; }));
    EXPECT_TRUE(waitsFor(names)) << "a rescan named a project that answers";
    EXPECT_TRUE(card("Header") && card("Checkout"));

    // Once a folder answers, its project's canvases show and the note lets it go.
    std::filesystem::create_directories(folders.front()->source() / "Stuck");
    folders.front()->release();
    names.pop_back();
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Stuck") && waitsFor(names, false); }, atOnce));
}

TEST_F(LibraryPaneOnScreen, TheCardsActionsReachTheAppModel) {
    auto shop = addRepository("shop", {"Checkout"});
    auto blog = addRepository("blog");
    auto docs = addRepository("docs");
    show(blog, 10min);
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Checkout"); }));
    auto* checkout = card("Checkout");

    // The pointer over the card shows "Use in Chat", which attaches the canvas.
    ASSERT_TRUE(test::click(*test::findWidget<Gtk::Label>(*checkout, [](Gtk::Label& l) { return l.get_text() == "Checkout"; })));
    ASSERT_TRUE(test::runLoopUntil([&] { return checkout->hovering(); }));
    auto* use = test::findWidget<CardButton>(*checkout);
    ASSERT_TRUE(use && use->get_visible());
    ASSERT_TRUE(test::click(*use));
    ASSERT_TRUE(test::runLoopUntil([&] { return model->selectedChat().has_value() && !model->attachments->empty(); }));
    auto attached = model->attachments->at(model->selectedChat()->id);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].label, "Checkout");

    // A double click on the preview opens the canvas in its own project.
    auto* preview = test::findWidget<Gtk::Label>(*checkout, [](Gtk::Label& l) { return l.get_text() == LibraryCard::noBoards; });
    ASSERT_TRUE(preview && test::click(*preview, 2));
    ASSERT_TRUE(test::runLoopUntil([&] { return model->selectedProjectID.get() == shop.id; }));
    EXPECT_EQ(model->toolbox(shop).front.get(), ToolboxTab::canvas("Checkout"));

    // The menu's items. A copy adds a card to the library, which lays its cards out
    // again: the card in hand is gone after it, its entry kept.
    auto entry = checkout->entry();
    model->selectProject(docs);
    checkout->activate("open");
    EXPECT_EQ(model->selectedProjectID.get(), shop.id);
    checkout->activate("copy", shop.id.string());  // its own project is no target
    test::settle(shop.path);
    EXPECT_FALSE(model->toast.get() && model->toast.get()->starts_with("Copied")) << *model->toast.get();
    checkout->activate("copy", blog.id.string());
    EXPECT_TRUE(test::runLoopUntil([&] { return model->toast.get() == "Copied Checkout to blog"; }));
    EXPECT_TRUE(std::filesystem::is_directory(ProjectFolder(blog.path).canvases() / "Checkout"));
    auto targets = LibraryCard::copyTargets(*model->workspace, entry);
    ASSERT_EQ(targets.size(), 2u);
}

// Tab goes from the search field through the cards' menus in the grid's order, past the
// project headings between them, each menu with its ring, and Shift+Tab back.
TEST_F(LibraryPaneOnScreen, TabGoesThroughTheCardsMenusInTheGridsOrderWithTheirRings) {
    auto shop = addRepository("shop", {"Checkout"});
    addRepository("blog", {"Posts"});
    writeBoard(shop, "Checkout", "R1A.html", 3600);
    show(shop, 10min);
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Checkout") && card("Posts"); }));
    pane->searchField().grab_focus();
    for (const char* name : {"Checkout", "Posts"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::pressKeys("Tab"));
        ASSERT_TRUE(test::runLoopUntil([&] { return focused() == name; })) << "focus on " << focused();
        EXPECT_TRUE(test::runLoopUntil([&] { return test::showsFocusRing(*window->get_focus()); }, test::eventWait));
    }
    ASSERT_TRUE(test::pressKeys("shift+Tab"));
    EXPECT_TRUE(test::runLoopUntil([&] { return focused() == "Checkout"; })) << "focus on " << focused();
    ASSERT_TRUE(test::pressKeys("shift+Tab"));
    EXPECT_TRUE(test::runLoopUntil([&] { return window->get_focus() && window->get_focus()->is_ancestor(pane->searchField()); }));
}

// Until its page has drawn, a preview shows the skeleton; then the board, laid out at its
// own size and shown scaled into the preview.
TEST_F(LibraryPaneOnScreen, APreviewShowsTheSkeletonUntilTheBoardDrawsThenTheWholeBoardScaled) {
    auto shop = addRepository("shop");
    auto path = ProjectFolder(shop.path).canvases() / "Checkout" / "R1A Cart.html";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "<!doctype html><h1>Cart</h1>";
    show(shop, 10min);
    BoardPreview* preview = nullptr;
    ASSERT_TRUE(test::runLoopUntil([&] {
        auto* checkout = card("Checkout");
        preview = checkout ? test::findWidget<BoardPreview>(*checkout) : nullptr;
        return preview && preview->page();
    }));
    auto* skeleton = test::findWidget<SkeletonPulse>(*preview);
    ASSERT_TRUE(skeleton);
    if (!preview->drawn()) {
        EXPECT_TRUE(skeleton->get_child_visible());
    }
    ASSERT_TRUE(test::runLoopUntil([&] { return preview->drawn(); }, test::eventWait));
    test::runLoopUntil([&] { return !skeleton->get_child_visible(); });
    EXPECT_FALSE(skeleton->get_child_visible());
    auto board = *card("Checkout")->entry().newestBoard();
    auto* page = GTK_WIDGET(preview->page());
    EXPECT_EQ(gtk_widget_get_width(page), board.width);
    EXPECT_EQ(gtk_widget_get_height(page), board.height);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(page, GTK_WIDGET(preview->gobj()), &bounds));
    double zoom = BoardPreview::scale(preview->get_width(), LibraryCard::previewHeight, board);
    EXPECT_NEAR(bounds.size.width, board.width * zoom, 0.5);
    EXPECT_NEAR(bounds.size.height, board.height * zoom, 0.5);
    EXPECT_NEAR(bounds.origin.x * 2 + bounds.size.width, preview->get_width(), 1);
}

// Opened while the main loop is never idle (as while a long transcript is laid out, work
// GTK does just below its redraw), the pane takes its columns from its width and starts
// its previews by itself; a long plan's preview keeps to the card's preview height.
TEST_F(LibraryPaneOnScreen, ColumnsAndPreviewsFollowThePaneWithoutInputAndPlansKeepTheirHeight) {
    auto shop = addRepository("shop", {"Landing"});
    writeBoard(shop, "Checkout", "R1A Cart.html");
    std::string plan = "# Ten steps\n\n";
    for (int step = 1; step <= 10; ++step)
        plan += std::to_string(step) + ". Step " + std::to_string(step) + ": do the next thing on the list\n";
    ProjectFolder(shop.path).save(plan);
    auto busy = Glib::signal_idle().connect([] { return true; }, GDK_PRIORITY_REDRAW + 5);
    show(shop, 10min);
    BoardPreview* preview = nullptr;
    // 760 points hold three columns: the canvases and the plan share a row.
    EXPECT_TRUE(test::runLoopUntil(
        [&] {
            auto* checkout = card("Checkout");
            preview = checkout ? test::findWidget<BoardPreview>(*checkout) : nullptr;
            return pane->rows().size() > 1 && pane->rows()[1].entries.size() == 3 && preview && preview->drawn();
        },
        test::eventWait));
    busy.disconnect();
    ASSERT_TRUE(preview && preview->drawn());
    auto* planCard = card("ten-steps.md");
    ASSERT_TRUE(planCard);
    auto* planPreview = test::findWidget<PlanPreview>(*planCard);
    ASSERT_TRUE(planPreview);
    // The preview areas of the row, the plan's included, keep the preview height.
    EXPECT_TRUE(test::runLoopUntil([&] {
        return planPreview->get_parent()->get_height() == LibraryCard::previewHeight &&
               preview->get_parent()->get_height() == LibraryCard::previewHeight;
    }, test::eventWait)) << planPreview->get_parent()->get_height() << " and " << preview->get_parent()->get_height();
}

// With one project there is nowhere to copy to: the item shows, disabled.
TEST_F(LibraryPaneOnScreen, CopyToProjectIsDisabledWithOneProject) {
    auto shop = addRepository("shop", {"Checkout"});
    show(shop, 10min);
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Checkout"); }));
    // The item's label in the open menu: insensitive when its item is.
    auto copyItem = [&]() -> Gtk::Widget* {
        auto& button = card("Checkout")->menuButton();
        button.popup();
        Gtk::Widget* found = nullptr;
        test::runLoopUntil([&] {
            auto* popover = button.get_popover();
            found = popover ? test::findWidget<Gtk::Label>(
                                  *popover, [](Gtk::Label& l) { return l.get_text() == "Copy to Project" && l.get_mapped(); })
                            : nullptr;
            return found != nullptr;
        });
        return found;
    };
    auto* item = copyItem();
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->is_sensitive());
    card("Checkout")->menuButton().popdown();
    // The menu has closed before the person goes on to add a project.
    ASSERT_TRUE(test::runLoopUntil([&] { return !card("Checkout")->menuButton().get_popover(); }));
    addRepository("blog");
    item = copyItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->is_sensitive());
    card("Checkout")->menuButton().popdown();
}

TEST_F(LibraryPaneOnScreen, PagesAreMadeOnlyNearTheVisiblePart) {
    auto shop = addRepository("shop");
    for (int i = 1; i <= 60; ++i) writeBoard(shop, "Canvas " + std::to_string(i), "R1A.html");
    show(shop, 10min);
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->items->size() == 60 && card(pane->items->front().name); }));
    // 760 points hold three columns.
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->rows()[1].entries.size() == 3; }));
    auto pages = [&] {
        int made = 0;
        test::findWidget<BoardPreview>(*window, [&](BoardPreview& preview) { return made += preview.page() != nullptr, false; });
        return made;
    };
    // 600 points show about three rows of cards; a screen above and below is near.
    ASSERT_TRUE(test::runLoopUntil([&] { return pages() >= 9; }, test::eventWait));
    // Laid out again at the list's place: the pages near it, no more.
    ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 2));
    EXPECT_LE(pages(), 30);
    // Scrolled to the end, the last cards get their pages.
    auto adjustment = test::findWidget<Gtk::ScrolledWindow>(*pane)->get_vadjustment();
    LibraryCard* last = nullptr;
    ASSERT_TRUE(test::runLoopUntil([&] {
        // Held at the end, which moves as the rows near it are laid out at their height.
        adjustment->set_value(adjustment->get_upper());
        last = card(pane->items->back().name);
        return last && test::findWidget<BoardPreview>(*last)->page();
    }, test::eventWait));
}

// However long the library, only the cards near the visible part exist. Tab walks
// through the cards on screen, each menu in view with its ring, and scrolled to the end
// the list shows the last entry's card.
TEST_F(LibraryPaneOnScreen, ALongLibraryMakesOnlyTheCardsNearTheViewAndReachesItsEnd) {
    ASSERT_NO_FATAL_FAILURE(showCanvases(3000));
    ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 3));
    EXPECT_LE(cards(), 45);

    pane->searchField().grab_focus();
    for (std::size_t i = 0; i < 9; ++i) {
        const auto name = pane->items->at(i).name;
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::pressKeys("Tab"));
        ASSERT_TRUE(test::runLoopUntil([&] {
            auto* focus = window->get_focus();
            auto* menu = card(name);
            return focus && menu && focus->is_ancestor(menu->menuButton()) && inView(*focus);
        })) << "focus on " << focused() << (window->get_focus() && inView(*window->get_focus()) ? ", in view" : ", out of view");
        EXPECT_TRUE(test::runLoopUntil([&] { return test::showsFocusRing(*window->get_focus()); }, test::eventWait));
    }
    EXPECT_LE(cards(), 45);

    auto adjustment = test::findWidget<Gtk::ScrolledWindow>(*pane)->get_vadjustment();
    auto last = pane->items->back().name;
    EXPECT_TRUE(test::runLoopUntil([&] {
        // Held at the end, which moves as the rows near it are laid out at their height.
        adjustment->set_value(adjustment->get_upper());
        auto* shown = card(last);
        return shown && inView(*shown);
    })) << "the last card " << (card(last) ? "is out of view" : "was never made");
    ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 2));
    EXPECT_LE(cards(), 45);
}

// Scrolled through with the wheel, a card well out of view lets its board's page go:
// however many boards pass by, only a few screens' worth of pages are alive.
TEST_F(LibraryPaneOnScreen, ScrollingThroughManyBoardsKeepsOnlyThePagesNearTheView) {
    auto shop = addRepository("shop");
    for (int i = 1; i <= 45; ++i) writeBoard(shop, "Canvas " + std::to_string(i), "R1A.html");
    show(shop, 10min);
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->items->size() == 45 && card(pane->items->front().name); }));
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->rows()[1].entries.size() == 3; }));
    test::PageWatch pages;
    // Every card at least partly in view has its board's page.
    auto shownHavePages = [&] {
        bool all = true;
        test::findWidget<BoardPreview>(*window, [&](BoardPreview& preview) {
            pages.look(preview.page());
            if (inView(preview, false) && !preview.page()) all = false;
            return false;
        });
        return all;
    };
    auto* scroller = test::findWidget<Gtk::ScrolledWindow>(*pane);
    auto last = pane->items->back().name;
    for (int step = 0; step < 200 && !(card(last) && inView(*card(last))); ++step) {
        ASSERT_TRUE(test::runLoopUntil(shownHavePages)) << "step " << step;
        ASSERT_TRUE(test::wheel(*scroller, 3));
        ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 2));
    }
    ASSERT_TRUE(card(last) && inView(*card(last)));
    ASSERT_TRUE(test::runLoopUntil(shownHavePages));
    ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 2));
    // The boards had their pages on the way down...
    EXPECT_GE(pages.made(), 30);
    // ...and those well above the view go: 600 points show three rows of three. A page let
    // go may end some turns of the loop later, the more so on a busy machine.
    EXPECT_TRUE(test::runLoopUntil([&] { return pages.alive() <= 30; }))
        << pages.alive() << " of " << pages.made() << " pages are alive";
}

// Left alone, the pane does no work: no frame is drawn and no row judged between its
// rescans, with a short row of cards and the next project's heading in view.
TEST_F(LibraryPaneOnScreen, AtRestThePaneDrawsNothingBetweenRescans) {
    auto shop = addRepository("shop");
    for (int i = 0; i < 46; ++i) CanvasFiles::create("Canvas " + std::to_string(i), ProjectFolder(shop.path));
    auto site = addRepository("site");
    for (int i = 1; i <= 4; ++i) writeBoard(site, "Board " + std::to_string(i), "R1A.html");
    // Hours on, with the clock's timer left alone: no date changes its words meanwhile.
    now = Date::fromUnix(Date::now().unixSeconds() + 3 * 3600);
    show(site, 100ms, {[this] { return now; }, clock.timer()});
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->items->size() == 50 && card("Board 1"); }));
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->rows()[1].entries.size() == 3; }));
    // The list lays out its rows of three: what the waits below look at is on screen.
    ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 2));
    ASSERT_TRUE(test::runLoopUntil([&] { return shows("shop"); }));
    // Every board in view has drawn its page: the skeletons have stopped pulsing.
    ASSERT_TRUE(test::runLoopUntil([&] {
        return !test::findWidget<BoardPreview>(*window, [&](BoardPreview& p) { return inView(p, false) && !p.drawn(); });
    }, test::eventWait));
    // So has every other board on screen, out of view too (the pane makes their pages a few
    // at a time, a skeleton pulsing until then), and no page loads any more.
    ASSERT_TRUE(test::runLoopUntil([&] {
        return !test::findWidget<BoardPreview>(*window, [&](BoardPreview& p) {
            return (p.get_mapped() && !p.drawn()) || (p.page() && webkit_web_view_is_loading(p.page()));
        });
    }, test::eventWait));
    auto pages = pagesOnScreen();
    ASSERT_TRUE(framesTaken(pages));
    // A page's answer may bring one frame more, its last: a window frame that draws a page
    // anew is the page's, and each page draws at most that one.
    PageRedraws redraws(*window, pages);
    auto reveals = pane->reveals(), scans = pane->scans();
    EXPECT_TRUE(test::runLoopUntil([&] { return pane->scans() >= scans + 20; }, test::eventWait));
    EXPECT_EQ(redraws.otherFrames(), 0) << focused();
    EXPECT_LE(redraws.mostOfAPage(), 1);
    EXPECT_EQ(pane->reveals(), reveals);
}

// Whether a frame of the pane's list shows what it should wherever it was jumped to: rows
// drawn from the top of the view to its bottom (or the list's end), and every row of
// cards among them with its cards. Says what is missing, or nothing.
std::string missingInView(LibraryPane& pane) {
    auto* scroller = test::findWidget<Gtk::ScrolledWindow>(pane);
    auto* list = scroller->get_child();
    double height = scroller->get_height(), covered = 0;
    std::vector<std::pair<double, double>> spans;
    for (auto* row = list->get_first_child(); row; row = row->get_next_sibling()) {
        if (!row->get_mapped()) continue;
        auto bounds = test::boundsIn(*row, *scroller);
        double top = bounds.origin.y, bottom = top + bounds.size.height;
        if (bottom <= 0 || top >= height) continue;
        spans.emplace_back(top, bottom);
        if (bounds.size.height >= LibraryCard::previewHeight && !test::findWidget<LibraryCard>(*row))
            return "a row of cards at " + std::to_string(int(top)) + " without its cards";
    }
    std::sort(spans.begin(), spans.end());
    for (auto [top, bottom] : spans) {
        if (top > covered + 1) break;
        covered = std::max(covered, bottom);
    }
    auto adjustment = scroller->get_vadjustment();
    // A list shorter than the view ends at its last row, with every row drawn.
    if (adjustment->get_upper() <= height + 0.5) {
        if (spans.size() < pane.rows().size() || (!spans.empty() && covered < spans.back().second - 1))
            return std::to_string(spans.size()) + " of the " + std::to_string(pane.rows().size()) +
                   " rows of a list shorter than the view drawn, to " + std::to_string(int(covered));
        return {};
    }
    double end = std::min(height, adjustment->get_upper() - adjustment->get_value());
    if (covered < end - 1) return "nothing drawn from " + std::to_string(int(covered)) + " down";
    return {};
}

// However the list is jumped through, every frame drawn shows the rows in view with their
// cards: a drag of the scrollbar, a click in its trough, End and Home, Page Down held, and
// the search cleared.
TEST_F(LibraryPaneOnScreen, EveryFrameAfterAJumpShowsTheRowsInViewWithTheirCards) {
    ASSERT_NO_FATAL_FAILURE(showCanvases(3000));
    auto* scroller = test::findWidget<Gtk::ScrolledWindow>(*pane);
    auto* scrollbar = scroller->get_vscrollbar();
    auto adjustment = scroller->get_vadjustment();
    std::string missing;
    int frames = 0;
    auto drawn = window->get_frame_clock()->signal_paint().connect([&] {
        ++frames;
        if (auto now = missingInView(*pane); !now.empty() && missing.empty()) missing = now;
    });
    // The pointer over the scrollbar at a fraction of its height, or pressed or let go there.
    auto over = [&](double fraction) {
        auto to = test::pointerTo(*scrollbar);
        graphene_point_t at{float(scrollbar->get_width() / 2.0), float(scrollbar->get_height() * fraction)}, inNative;
        auto* native = scrollbar->get_native();
        if (!gtk_widget_compute_point(GTK_WIDGET(scrollbar->gobj()), GTK_WIDGET(native->gobj()), &at, &inNative)) return false;
        double dx = 0, dy = 0;
        gtk_native_get_surface_transform(native->gobj(), &dx, &dy);
        to[to.size() - 2] = std::to_string(int(inNative.x + dx));
        to.back() = std::to_string(int(inNative.y + dy));
        return test::xdotool(to) && test::nextFrame(GTK_WIDGET(window->gobj()));
    };
    auto slider = [&] {
        Gtk::Widget* found = nullptr;
        test::findWidget<Gtk::Widget>(*scrollbar, [&](Gtk::Widget& w) {
            return std::string_view(gtk_widget_get_css_name(w.gobj())) == "slider" && (found = &w);
        });
        auto bounds = test::boundsIn(*found, *scrollbar);
        return (bounds.origin.y + bounds.size.height / 2) / scrollbar->get_height();
    };
    auto drag = [&](double to) {
        if (!over(0.5) || !over(slider())) return false;
        if (!test::xdotool({"mousedown", "1"})) return false;
        double from = slider();
        for (int step = 1; step <= 3; ++step)
            if (!over(from + (to - from) * step / 3)) return false;
        return test::xdotool({"mouseup", "1"});
    };
    auto toCard = [&] {
        pane->searchField().grab_focus();
        return test::pressKeys("Tab") && test::runLoopUntil([&] { return focused() == pane->items->front().name; });
    };
    struct Jump {
        const char* what;
        std::function<bool()> act;
    } jumps[] = {
        {"a drag of the scrollbar to the middle", [&] { return drag(0.5); }},
        {"a drag of the scrollbar to the end", [&] { return drag(0.99); }},
        {"a click in the trough near the top", [&] { return over(0.5) && over(0.05) && test::xdotool({"click", "1"}); }},
        {"End", [&] { return toCard() && test::pressKeys("End"); }},
        {"Home", [&] { return test::pressKeys("Home"); }},
        {"Page Down held", [&] { return test::xdotool({"key", "--delay", "15", "--repeat", "12", "Page_Down"}); }},
        {"the search typed and cleared", [&] {
             pane->searchField().grab_focus();
             return test::typeText("Canvas 2999") && test::runLoopUntil([&] { return pane->rows().size() == 2; }) &&
                    test::xdotool({"key", "--delay", "30", "ctrl+a", "BackSpace"});
         }},
    };
    for (const auto& jump : jumps) {
        SCOPED_TRACE(jump.what);
        auto before = adjustment->get_value();
        auto rows = pane->rows().size();
        missing.clear();
        ASSERT_TRUE(jump.act());
        // Moved, then settled: two frames at one place.
        ASSERT_TRUE(test::runLoopUntil([&] { return adjustment->get_value() != before || pane->rows().size() != rows; }));
        double at = -1;
        ASSERT_TRUE(test::runLoopUntil([&] {
            bool still = adjustment->get_value() == at;
            at = adjustment->get_value();
            return test::nextFrame(GTK_WIDGET(window->gobj())) && still;
        }));
        EXPECT_EQ(missing, "") << "at " << adjustment->get_value() << " of " << adjustment->get_upper();
    }
    drawn.disconnect();
    EXPECT_GT(frames, 0);
}

// Every change of the list's content, tried from the top, the middle and the end of a
// library of three projects, with the keyboard on a card there or moved to the search
// field: each frame from the change on shows the rows in view with their cards, and the
// card with the keyboard keeps it while it is listed, in view. One test a kind of change,
// so that the kinds run side by side. The pane is hosted alone in a window of its own, or
// (`inTheApp`) in the app's main window as the front tab of the selected project's toolbox.
class LibraryChanges : public LibraryPaneOnScreen, public testing::WithParamInterface<std::string> {
protected:
    explicit LibraryChanges(bool inTheApp = false) : inTheApp(inTheApp) {}

    void SetUp() override {
        LibraryPaneOnScreen::SetUp();
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            auto project = addRepository(Glib::ustring(name).lowercase());
            ProjectFolder folder(project.path);
            for (int i = 0; i < 200; ++i) {
                char title[32];
                std::snprintf(title, sizeof title, "%s Canvas %03d", name, i);
                CanvasFiles::create(title, folder);
            }
            folder.save("# " + std::string(name) + " plan one\n");
            folder.save("# " + std::string(name) + " plan two\n");
            projects.push_back(project);
        }
        if (!inTheApp) return;
        // The first project and its chat selected, its Library tab opened as the app's
        // "Library" command opens it, before any window makes a canvas tab's page.
        model->workspace.change([&](Workspace& all) { all.update(chat(projects[0], "Fix the total", 1.7e9)); });
        model->selectProject(projects[0]);
        model->toolbox(projects[0]).open(ToolboxTab::library());
    }

    // A fresh host over the first project, its pane's first scan shown.
    testing::AssertionResult host() {
        if (window) window->destroy();
        delete window;
        window = nullptr;
        if (!inTheApp) {
            show(projects[0], 200ms);
        } else {
            model->isToolboxFullScreen.set(false);
            window = new MainWindow(*model, AppCommands::MainMenu::make().root,
                                    MainWindow::Columns{[this](std::shared_ptr<ChatMirror> run) -> Gtk::Widget* {
                                                            return Gtk::make_managed<ChatView>(*model, std::move(run));
                                                        },
                                                        ToolboxColumn::make});
            if (!test::present(*window)) return testing::AssertionFailure() << "no main window";
            // The pane the toolbox column made, with the app's own rescans and clock, beside
            // the selected chat.
            if (!test::runLoopUntil([&] { return (pane = test::findWidget<LibraryPane>(*window)); }))
                return testing::AssertionFailure() << "no Library tab in the toolbox";
            if (!test::findWidget<ChatView>(*window)) return testing::AssertionFailure() << "no chat beside the library";
            stored = count(pane->items);
        }
        const auto total = Library::items(LibraryRows::projectOrder(projects[0], *model->workspace)).size();
        auto* scroller = test::findWidget<Gtk::ScrolledWindow>(*pane);
        if (!test::runLoopUntil([&] {
                return pane->items->size() == total && scroller->get_width() > 0 &&
                       pane->rows()[1].entries.size() == std::size_t(LibraryRows::columns(scroller->get_width()));
            }))
            return testing::AssertionFailure() << "no library";
        return testing::AssertionSuccess();
    }

    // A fresh host at the top; `place` reached by keys from there.
    testing::AssertionResult reach(const std::string& place, bool keyboardStays) {
        if (auto shown = host(); !shown) return shown;
        if (!test::xdotool(test::pointerTo(pane->searchField()))) return testing::AssertionFailure() << "xdotool";
        pane->searchField().grab_focus();
        if (!test::pressKeys("Tab") || !test::runLoopUntil([&] { return focused() == pane->items->front().name; }))
            return testing::AssertionFailure() << "Tab: the keyboard is on " << focused();
        auto cardRows = std::count_if(pane->rows().begin(), pane->rows().end(),
                                      [](const LibraryRow& r) { return r.kind == LibraryRow::Kind::cards; });
        if (place == "the middle" &&
            !test::xdotool({"key", "--delay", "15", "--repeat", std::to_string(cardRows / 6), "Page_Down"}))
            return testing::AssertionFailure() << "xdotool";
        if (place == "the end" && !test::pressKeys("End")) return testing::AssertionFailure() << "xdotool";
        if (!settled(true)) return testing::AssertionFailure() << "the keyboard is on " << focused() << ", out of view";
        auto adjustment = test::findWidget<Gtk::ScrolledWindow>(*pane)->get_vadjustment();
        double middle = adjustment->get_value() / (adjustment->get_upper() - adjustment->get_page_size());
        if (place == "the middle" && (middle < 0.3 || middle > 0.7)) return testing::AssertionFailure() << "at " << middle;
        if (place == "the end" && middle < 0.99) return testing::AssertionFailure() << "at " << middle;
        kept = focused();
        if (!keyboardStays) {
            kept.clear();
            if (!test::click(pane->searchField()) || !test::runLoopUntil([&] { return pane->searchField().has_focus() || window->get_focus()->is_ancestor(pane->searchField()); }))
                return testing::AssertionFailure() << "the search field has no keyboard";
        }
        return testing::AssertionSuccess();
    }

    // Two frames alike, with the keyboard (if `onCard`) on a card in view.
    bool settled(bool onCard) {
        auto adjustment = test::findWidget<Gtk::ScrolledWindow>(*pane)->get_vadjustment();
        double at = -1;
        return test::runLoopUntil([&] {
            bool still = adjustment->get_value() == at;
            at = adjustment->get_value();
            auto* focus = window->get_focus();
            bool there = !onCard || (focus && LibraryKeyboard::cardOf(focus) && inView(*focus));
            return test::nextFrame(GTK_WIDGET(window->gobj())) && still && there;
        });
    }

    Gtk::Button* segment(const std::string& label) {
        return test::findWidget<Gtk::Button>(*pane, [&](Gtk::Button& b) {
            return b.has_css_class("segment") &&
                   test::findWidget<Gtk::Label>(b, [&](Gtk::Label& l) { return l.get_text() == Glib::ustring(label); });
        });
    }
    bool listed(const std::string& name) {
        return std::any_of(pane->rows().begin(), pane->rows().end(), [&](const LibraryRow& row) {
            return std::any_of(row.entries.begin(), row.entries.end(), [&](const LibraryEntry& e) { return e.name == name; });
        });
    }

    // The change `what` from every place.
    void showsTheRowsInViewFromEveryPlace(const std::string& what);

    const bool inTheApp;
    std::vector<Project> projects;
    std::string kept;  // the card that had the keyboard when the change came, if it kept it
};

class LibraryChangesInTheApp : public LibraryChanges {
protected:
    LibraryChangesInTheApp() : LibraryChanges(true) {}
};

void LibraryChanges::showsTheRowsInViewFromEveryPlace(const std::string& what) {
    int added = 0;
    std::optional<Project> extra;
    auto folder = [&] { return ProjectFolder(projects[0].path); };
    struct Step {
        const char* what;
        std::function<bool()> act;
        bool takesKeyboard = false;  // the step gives the keyboard to another control
    };
    auto size = [&](int width, int height) { return [this, width, height] { return window->set_default_size(width, height), true; }; };
    // In the app the library's columns follow the toolbox column, which the main window
    // gives 360 to 600 points: one column in the narrowest window, two at its default
    // size, and many with the toolbox full screen.
    auto fullScreen = [&](bool on) { return [this, on] { return model->isToolboxFullScreen.set(on), true; }; };
    std::vector<Step> widths = {{"narrower", size(500, 600)}, {"wider", size(1000, 600)}, {"as it was", size(760, 600)}};
    if (inTheApp)
        widths = {{"narrower", size(1024, 800)},
                  {"wider", size(1600, 800)},
                  {"with the toolbox full screen", fullScreen(true)},
                  // The chat column shows again, and its composer takes the keyboard as it
                  // does whenever it is shown.
                  {"as it was", [&] { return fullScreen(false)() && size(1280, 800)(); }, true}};
    struct Change {
        const char* what;
        bool takesKeyboard;  // the person clicks a control for it
        std::vector<Step> steps;
    } changes[] = {
        {"the search", true,
         {{"typed", [&] { return test::click(pane->searchField()) && test::typeText("gamma canvas 01"); }},
          {"changed", [&] { return test::pressKeys("BackSpace"); }},
          {"cleared", [&] { return test::xdotool({"key", "--delay", "30", "ctrl+a", "BackSpace"}); }}}},
        {"the filter", true,
         {{"Canvases", [&] { return test::click(*segment("Canvases")); }},
          {"Plans", [&] { return test::click(*segment("Plans")); }},
          {"All", [&] { return test::click(*segment("All")); }}}},
        {"a rescan", false,
         {{"adds entries", [&] {
               for (int i = 0; i < 4; ++i) CanvasFiles::create("Added " + std::to_string(++added), folder());
               return true;
           }},
          {"removes them", [&] {
               for (int i = added - 3; i <= added; ++i)
                   std::filesystem::remove_all(folder().canvases() / ("Added " + std::to_string(i)));
               return true;
           }}}},
        {"a whole project", false,
         {{"added", [&] {
               auto name = "delta" + std::to_string(++added);
               auto delta = repository(name);
               for (int i = 0; i < 20; ++i) CanvasFiles::create("Delta " + std::to_string(i), ProjectFolder(delta));
               if (!inTheApp) {
                   model->addProject(delta);
                   extra = model->selectedProject();
                   return true;
               }
               // Adding a project in the app selects it, and the toolbox column with it:
               // here it joins the workspace while the first project stays selected.
               extra = Project::make(UUID::random(), name, delta.string(), now);
               model->workspace.change([&](Workspace& all) { all.update(*extra); });
               model->save();
               return true;
           }},
          {"removed", [&] {
               model->removeProject(extra->id);
               return true;
           }}}},
        {"the window", false, widths},
    };
    for (const auto& change : changes)
        for (const char* place : {"the top", "the middle", "the end"}) {
            if (change.what != what) break;
            for (bool keyboardStays : {true, false}) {
                if (change.takesKeyboard && !keyboardStays) continue;  // the change's click moves it
                SCOPED_TRACE(std::string(change.what) + " from " + place +
                             (keyboardStays ? " with the keyboard on a card" : " with the keyboard in the search field"));
                ASSERT_TRUE(reach(place, keyboardStays));
                if (change.takesKeyboard) kept.clear();
                std::string missing;
                auto drawn = window->get_frame_clock()->signal_paint().connect([&] {
                    if (auto now = missingInView(*pane); !now.empty() && missing.empty()) missing = now;
                });
                for (const auto& step : change.steps) {
                    SCOPED_TRACE(step.what);
                    missing.clear();
                    auto rows = pane->rows();
                    ASSERT_TRUE(step.act());
                    if (step.takesKeyboard) kept.clear();
                    ASSERT_TRUE(test::runLoopUntil([&] { return pane->rows() != rows; }, test::eventWait));
                    bool stays = !kept.empty() && listed(kept);
                    ASSERT_TRUE(settled(stays)) << "the keyboard is on " << focused();
                    EXPECT_EQ(missing, "");
                    if (stays) {
                        EXPECT_EQ(focused(), kept);
                    }
                    std::printf("%s%s %s from %s%s: %s\n", inTheApp ? "in the app: " : "", change.what, step.what, place,
                                keyboardStays && !change.takesKeyboard ? " (keyboard on a card)" : "",
                                missing.empty() ? "cards in every frame" : missing.c_str());
                    std::fflush(stdout);
                }
                drawn.disconnect();
            }
        }
}

TEST_P(LibraryChanges, ShowsTheRowsInViewWithTheirCardsFromEveryPlace) { showsTheRowsInViewFromEveryPlace(GetParam()); }
TEST_P(LibraryChangesInTheApp, ShowsTheRowsInViewWithTheirCardsFromEveryPlace) {
    showsTheRowsInViewFromEveryPlace(GetParam());
}

const auto eachChange =
    testing::Values("the search", "the filter", "a rescan", "a whole project", "the window");
std::string changeName(const testing::TestParamInfo<std::string>& info) {
    auto name = info.param;
    std::erase(name, ' ');
    return name;
}
INSTANTIATE_TEST_SUITE_P(EachChange, LibraryChanges, eachChange, changeName);
INSTANTIATE_TEST_SUITE_P(EachChange, LibraryChangesInTheApp, eachChange, changeName);

// From the end, a search that keeps the first project's heading and then is cleared: the
// list grows back under that heading, and the rows under it show with their cards, not
// only the heading over an empty view that stays so until the list is scrolled.
// The list keeps made rows for a few hundred entries around its anchor: the last
// project here is long enough that the rows made at the end are far from the top.
class LongLibraryChanges : public LibraryChanges {
protected:
    explicit LongLibraryChanges(bool inTheApp = false) : LibraryChanges(inTheApp) {}

    void SetUp() override {
        LibraryChanges::SetUp();
        auto canvases = ProjectFolder(projects[2].path).canvases();
        for (int i = 200; i < 1400; ++i) {
            char title[32];
            std::snprintf(title, sizeof title, "Gamma Canvas %04d", i);
            std::filesystem::create_directories(canvases / title);
        }
    }

    void showsTheRowsUnderTheFirstHeading() {
        ASSERT_TRUE(reach("the end", false));
        std::string missing;
        bool cleared = false;
        auto drawn = window->get_frame_clock()->signal_paint().connect([&] {
            if (auto now = missingInView(*pane); cleared && !now.empty() && missing.empty()) missing = now;
        });
        ASSERT_TRUE(test::typeText("Alpha Canvas 01"));
        ASSERT_TRUE(test::runLoopUntil([&] { return pane->rows().size() > 1 && pane->rows().size() < 10; }, test::eventWait));
        ASSERT_TRUE(settled(false));
        auto rows = pane->rows();
        cleared = true;
        ASSERT_TRUE(test::xdotool({"key", "--delay", "30", "ctrl+a", "BackSpace"}));
        ASSERT_TRUE(test::runLoopUntil([&] { return pane->rows() != rows && pane->rows().size() > 100; }, test::eventWait));
        ASSERT_TRUE(settled(false));
        drawn.disconnect();
        EXPECT_EQ(missing, "");
        EXPECT_EQ(missingInView(*pane), "");
    }
};

class LongLibraryChangesInTheApp : public LongLibraryChanges {
protected:
    LongLibraryChangesInTheApp() : LongLibraryChanges(true) {}
};

TEST_F(LongLibraryChanges, ASearchClearedAfterTheEndShowsTheRowsUnderTheFirstHeading) {
    showsTheRowsUnderTheFirstHeading();
}
TEST_F(LongLibraryChangesInTheApp, ASearchClearedAfterTheEndShowsTheRowsUnderTheFirstHeading) {
    showsTheRowsUnderTheFirstHeading();
}

// Home and Ctrl+Home from the middle and the end of the library, Page Up back from the
// middle and Up back from a few rows down: the keyboard lands on the first card with its
// ring, and the list shows from its very top, the first project's heading in view, with
// the rows in view and their cards in every frame from the key on.
class LibraryTopByKeys : public LibraryChanges {
protected:
    explicit LibraryTopByKeys(bool inTheApp = false) : LibraryChanges(inTheApp) {}

    void showsTheTop() {
        auto press = [](const char* key, long times) {
            return test::xdotool({"key", "--delay", "30", "--repeat", std::to_string(times), key});
        };
        // The rows of cards above the one with the keyboard: as many Ups take it to the
        // first, and more stay there.
        auto rowsAbove = [&] {
            long above = 0;
            auto here = focused();
            for (const auto& row : pane->rows()) {
                auto holds = [&](const LibraryEntry& e) { return e.name == here; };
                if (std::any_of(row.entries.begin(), row.entries.end(), holds)) break;
                above += row.kind == LibraryRow::Kind::cards;
            }
            return above;
        };
        const struct {
            const char* place;
            const char* keys;
            std::function<bool()> act;
        } cases[] = {
            {"the middle", "Home", [&] { return press("Home", 1); }},
            {"the middle", "ctrl+Home", [&] { return press("ctrl+Home", 1); }},
            {"the end", "Home", [&] { return press("Home", 1); }},
            {"the end", "ctrl+Home", [&] { return press("ctrl+Home", 1); }},
            // A page is two rows of cards at least.
            {"the middle", "Page Up back to the first row", [&] { return press("Page_Up", rowsAbove() / 2 + 1); }},
            {"the top", "Down five rows and Up back",
             [&] { return press("Down", 5) && settled(true) && press("Up", rowsAbove()); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.keys) + " from " + c.place);
            ASSERT_TRUE(reach(c.place, true));
            const auto first = pane->items->front().name;
            auto* scroller = test::findWidget<Gtk::ScrolledWindow>(*pane);
            auto adjustment = scroller->get_vadjustment();
            test::RingWatch ring(*window, [&] { return window->get_focus_visible() && focused() == first; });
            std::string missing;
            // Where the first frame drawn with the keyboard on the first card stood.
            std::optional<double> landed;
            auto drawn = window->get_frame_clock()->signal_paint().connect([&] {
                if (auto now = missingInView(*pane); !now.empty() && missing.empty()) missing = now;
                if (!landed && focused() == first) landed = adjustment->get_value();
            });
            ASSERT_TRUE(c.act());
            ASSERT_TRUE(test::runLoopUntil([&] { return focused() == first; })) << "the keyboard is on " << focused();
            ASSERT_TRUE(settled(true)) << "the keyboard is on " << focused() << ", out of view";
            drawn.disconnect();
            EXPECT_TRUE(ring.waitSeen()) << first << " without its ring";
            EXPECT_EQ(landed, 0) << "the first frame on the first card";
            EXPECT_EQ(adjustment->get_value(), 0) << "of " << adjustment->get_upper();
            for (const char* heading : {projects[0].name.c_str(), "this project"}) {
                auto* label = test::findWidget<Gtk::Label>(
                    *scroller, [&](Gtk::Label& l) { return l.get_text() == Glib::ustring(heading) && l.get_mapped(); });
                EXPECT_TRUE(label && inView(*label)) << "\"" << heading << "\" out of view";
            }
            EXPECT_EQ(missing, "");
        }
    }
};

class LibraryTopByKeysInTheApp : public LibraryTopByKeys {
protected:
    LibraryTopByKeysInTheApp() : LibraryTopByKeys(true) {}
};

TEST_F(LibraryTopByKeys, HomeAndTheKeysBackToTheFirstRowShowTheListFromItsTop) { showsTheTop(); }
TEST_F(LibraryTopByKeysInTheApp, HomeAndTheKeysBackToTheFirstRowShowTheListFromItsTop) { showsTheTop(); }

// A library far longer than the screen is walked by keys: Tab goes card by card through
// all of it and on out of the grid, Shift+Tab back; End, Home, Page Down and the arrows
// move the keyboard through the grid. Each key lands on the card's menu, in view, with
// its ring.
class LongLibraryByKeys : public LibraryPaneOnScreen {
protected:
    void SetUp() override {
        LibraryPaneOnScreen::SetUp();
        showCanvases(300);
        if (HasFatalFailure()) return;
        // The pointer off the cards: a card under it has one more control, "Use in Chat".
        ASSERT_TRUE(test::xdotool(test::pointerTo(pane->searchField())));
    }

    // Presses `keys` (`times` over) and waits for the keyboard on the menu of the `index`th
    // card, in view, having shown its ring as it came.
    testing::AssertionResult lands(const std::string& keys, std::size_t index, int times = 1) {
        const auto name = pane->items->at(index).name;
        test::RingWatch ring(*window, [&] { return window->get_focus_visible() && focused() == name; });
        if (!test::xdotool({"key", "--delay", "30", "--repeat", std::to_string(times), keys}))
            return testing::AssertionFailure() << "xdotool failed";
        bool there = test::runLoopUntil([&] {
            auto* focus = window->get_focus();
            return focused() == name && focus && inView(*focus);
        });
        if (!there)
            return testing::AssertionFailure() << keys << " x" << times << ": the keyboard is on " << focused()
                                               << (window->get_focus() && inView(*window->get_focus()) ? ", in view"
                                                                                                      : ", out of view")
                                               << " (card " << focusedIndex() << "), not on " << name << " (card "
                                               << index << ")";
        if (!ring.waitSeen()) return testing::AssertionFailure() << keys << ": " << name << " without its ring";
        return testing::AssertionSuccess();
    }
    // The place in the library of the card whose menu has the keyboard; -1 for none.
    int focusedIndex() {
        for (std::size_t i = 0; i < pane->items->size(); ++i)
            if (pane->items->at(i).name == focused()) return int(i);
        return -1;
    }
    bool inGrid() {
        auto* focus = window->get_focus();
        auto* scroller = test::findWidget<Gtk::ScrolledWindow>(*pane);
        return focus && scroller && focus->is_ancestor(*scroller);
    }
};

TEST_F(LongLibraryByKeys, TabGoesCardByCardToTheLastAndOutAndShiftTabBack) {
    const auto count = pane->items->size();
    pane->searchField().grab_focus();
    for (std::size_t i = 0; i < 30; ++i) ASSERT_TRUE(lands("Tab", i));
    // On, a few cards at a time, to the last.
    for (std::size_t i = 29; i + 1 < count;) {
        auto step = std::min<std::size_t>(10, count - 1 - i);
        i += step;
        ASSERT_TRUE(lands("Tab", i, int(step)));
    }
    // Past the last card the keyboard leaves the grid; Shift+Tab comes back to it.
    ASSERT_TRUE(test::pressKeys("Tab"));
    ASSERT_TRUE(test::runLoopUntil([&] { return window->get_focus() && focused() != pane->items->back().name; }));
    EXPECT_FALSE(inGrid()) << "the keyboard is on " << focused();
    ASSERT_TRUE(lands("shift+Tab", count - 1));
    ASSERT_TRUE(lands("shift+Tab", count - 2));
    // Shift+Tab before the first card leaves the grid backwards: for the search field.
    ASSERT_TRUE(lands("Home", 0));
    ASSERT_TRUE(test::pressKeys("shift+Tab"));
    EXPECT_TRUE(test::runLoopUntil([&] { return window->get_focus() && window->get_focus()->is_ancestor(pane->searchField()); }))
        << "the keyboard is on " << focused();
}

TEST_F(LongLibraryByKeys, HomeEndPagesAndArrowsMoveTheKeyboardThroughTheGrid) {
    const auto count = pane->items->size();
    pane->searchField().grab_focus();
    ASSERT_TRUE(lands("Tab", 0));
    ASSERT_TRUE(lands("End", count - 1));
    ASSERT_TRUE(lands("Home", 0));
    ASSERT_TRUE(lands("ctrl+End", count - 1));
    ASSERT_TRUE(lands("ctrl+Home", 0));
    // Across a row and on to the next; down and up a column.
    ASSERT_TRUE(lands("Right", 1));
    ASSERT_TRUE(lands("Right", 2));
    ASSERT_TRUE(lands("Right", 3));
    ASSERT_TRUE(lands("Down", 6));
    ASSERT_TRUE(lands("Left", 5));
    ASSERT_TRUE(lands("Up", 2));
    // A page moves the view a screen and the keyboard with it: a screen holds about three
    // rows of cards.
    auto adjustment = test::findWidget<Gtk::ScrolledWindow>(*pane)->get_vadjustment();
    auto before = adjustment->get_value();
    std::size_t at = 2;
    for (int page = 0; page < 3; ++page) {
        auto* focus = window->get_focus();
        ASSERT_TRUE(focus);
        auto key = focused();
        test::RingWatch ring(*window, [&] { return window->get_focus_visible() && focused() != key; });
        ASSERT_TRUE(test::pressKeys("Page_Down"));
        ASSERT_TRUE(test::runLoopUntil([&] { return focused() != key && window->get_focus() && inView(*window->get_focus()); }))
            << "the keyboard is on " << focused();
        auto next = std::size_t(focusedIndex());
        EXPECT_EQ(next % 3, at % 3) << "the same column";
        EXPECT_GE(next, at + 6) << "at least two rows of cards on";
        EXPECT_TRUE(ring.waitSeen());
        at = next;
    }
    EXPECT_GT(adjustment->get_value(), before + 2 * adjustment->get_page_size());
    ASSERT_TRUE(test::pressKeys("Page_Up"));
    EXPECT_TRUE(test::runLoopUntil([&] { return focused() != pane->items->at(at).name && inGrid() && inView(*window->get_focus()); }))
        << "the keyboard is on " << focused();
}

// The card with the keyboard keeps it while the wheel scrolls it out of view and back,
// and Tab goes on from it.
TEST_F(LibraryPaneOnScreen, TheCardWithTheKeyboardKeepsItWhileScrolledAwayAndBack) {
    ASSERT_NO_FATAL_FAILURE(showCanvases(90));
    const auto name = pane->items->at(1).name, next = pane->items->at(2).name;
    pane->searchField().grab_focus();
    ASSERT_TRUE(test::xdotool({"key", "--delay", "30", "--repeat", "2", "Tab"}));
    ASSERT_TRUE(test::runLoopUntil([&] { return focused() == name; })) << "focus on " << focused();

    // Down a few turns of the wheel, then on by the scroll bar's value a screen a frame
    // until the card is far out of view.
    auto* scroller = test::findWidget<Gtk::ScrolledWindow>(*pane);
    auto adjustment = scroller->get_vadjustment();
    auto step = [&](double by) {
        adjustment->set_value(adjustment->get_value() + by);
        return test::nextFrame(GTK_WIDGET(window->gobj()), 2);
    };
    ASSERT_TRUE(test::wheel(*scroller, 5));
    ASSERT_TRUE(test::runLoopUntil([&] { return adjustment->get_value() > 0; }));
    for (int screen = 0; screen < 40 && adjustment->get_value() < 4 * adjustment->get_page_size(); ++screen)
        ASSERT_TRUE(step(adjustment->get_page_size() / 2));
    ASSERT_GE(adjustment->get_value(), 4 * adjustment->get_page_size());
    ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 3));
    // No other card took it, and nothing that shows: its card, or the pane holding it
    // for the card and drawing nothing, a button as the card's menu is.
    auto* away = window->get_focus();
    EXPECT_TRUE(away && away->is_ancestor(*pane) && (focused() == name || (away->get_width() == 0 && !test::findWidget<LibraryCard>(*scroller, [&](LibraryCard& c) { return away->is_ancestor(c); }))))
        << "the keyboard is on " << focused();
    if (away && focused() != name) {
        EXPECT_EQ(away->get_accessible_role(), Gtk::Accessible::Role::BUTTON);
    }

    // Back up near the top by the value, the last screen by the wheel: the card has it
    // again.
    for (int screen = 0; screen < 40 && adjustment->get_value() > adjustment->get_page_size(); ++screen)
        ASSERT_TRUE(step(-adjustment->get_page_size() / 2));
    for (int turn = 0; turn < 20 && adjustment->get_value() > 0; ++turn) {
        ASSERT_TRUE(test::wheel(*scroller, -5));
        ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 2));
    }
    EXPECT_TRUE(test::runLoopUntil([&] { return focused() == name; })) << "the keyboard is on " << focused();
    ASSERT_TRUE(test::pressKeys("Tab"));
    EXPECT_TRUE(test::runLoopUntil([&] { return focused() == next; })) << "the keyboard is on " << focused();
}

// Return and Space on a card scrolled away, whose keeper holds the keyboard, do what they
// do on the card: it comes back into view with its menu open.
TEST_F(LibraryPaneOnScreen, ReturnAndSpaceOnACardScrolledAwayBringItBackWithItsMenuOpen) {
    ASSERT_NO_FATAL_FAILURE(showCanvases(90));
    ASSERT_TRUE(test::xdotool(test::pointerTo(pane->searchField())));
    const auto name = pane->items->at(1).name;
    auto* scroller = test::findWidget<Gtk::ScrolledWindow>(*pane);
    auto adjustment = scroller->get_vadjustment();
    for (const char* key : {"Return", "space"}) {
        SCOPED_TRACE(key);
        pane->searchField().grab_focus();
        ASSERT_TRUE(test::xdotool({"key", "--delay", "30", "--repeat", "2", "Tab"}));
        ASSERT_TRUE(test::runLoopUntil([&] { return focused() == name && inView(*window->get_focus()); }))
            << "focus on " << focused();
        // The wheel, then the scroll bar's value a screen at a time, takes the card's row
        // far out of view.
        ASSERT_TRUE(test::wheel(*scroller, 5));
        ASSERT_TRUE(test::runLoopUntil([&] { return adjustment->get_value() > 0; }));
        for (int screen = 0; screen < 40 && adjustment->get_value() < 4 * adjustment->get_page_size(); ++screen) {
            adjustment->set_value(adjustment->get_value() + adjustment->get_page_size() / 2);
            ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 2));
        }
        ASSERT_TRUE(test::runLoopUntil([&] {
            auto* away = window->get_focus();
            return away && away->get_accessible_role() == Gtk::Accessible::Role::BUTTON && away->get_width() == 0;
        })) << "the keyboard is on " << focused();
        // Once the window has had the key's release, the press is handled: the card is
        // followed for a few frames, so its menu is open well within sixty.
        bool released = false;
        auto watch = Gtk::EventControllerKey::create();
        watch->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        watch->signal_key_released().connect([&](guint, guint, Gdk::ModifierType) { released = true; });
        window->add_controller(watch);
        ASSERT_TRUE(test::pressKeys(key));
        ASSERT_TRUE(test::runLoopUntil([&] { return released; }));
        window->remove_controller(watch);
        Gtk::Popover* menu = nullptr;
        auto open = [&] {
            auto* shown = card(name);
            menu = shown ? shown->menuButton().get_popover() : nullptr;
            return menu && menu->get_mapped() && inView(shown->menuButton());
        };
        for (int frame = 0; frame < 60 && !open(); ++frame) ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj())));
        EXPECT_TRUE(open()) << "the keyboard is on " << focused();
        if (menu) menu->popdown();
        ASSERT_TRUE(test::runLoopUntil([&] { return !menu || !menu->get_mapped(); }));
    }
}

// While the pane is on screen the dates of its cards move on with the clock, and a pass
// whose words stay the same draws nothing.
TEST_F(LibraryPaneOnScreen, TheDatesOfTheCardsShownMoveOnWithTheClock) {
    auto shop = addRepository("shop", {"Checkout"});
    auto entry = Library::items(shop).at(0);
    now = Date::fromUnix(entry.modified.unixSeconds() + 44);
    show(shop, 10min, {[this] { return now; }, clock.timer()});
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Checkout"); }));
    EXPECT_TRUE(shows(LibraryCard::facts(entry, now))) << LibraryCard::facts(entry, now);
    auto passes = [&](int seconds) {
        now = Date::fromUnix(now.unixSeconds() + seconds);
        for (int fired = 0; fired < 20 && !shows(LibraryCard::facts(entry, now)) && clock.fire(); ++fired) {}
        return shows(LibraryCard::facts(entry, now));
    };
    EXPECT_TRUE(passes(130)) << LibraryCard::facts(entry, now);
    EXPECT_TRUE(passes(2 * 3600)) << LibraryCard::facts(entry, now);
    // Some seconds on the words are the same: the pass sets no text and draws no frame.
    // (Once the window has drawn its last frame: two seconds without one.)
    auto last = std::chrono::steady_clock::now();
    auto drawn = window->get_frame_clock()->signal_paint().connect([&] { last = std::chrono::steady_clock::now(); });
    ASSERT_TRUE(test::runLoopUntil([&] { return std::chrono::steady_clock::now() - last > 2s; }, test::eventWait));
    drawn.disconnect();
    int frames = 0;
    drawn = window->get_frame_clock()->signal_paint().connect([&] { ++frames; });
    now = Date::fromUnix(now.unixSeconds() + 5);
    ASSERT_FALSE(clock.calls.empty());
    for (int fired = 0; fired < 20 && clock.fire(); ++fired) {}
    test::runLoopUntil([] { return false; }, 1s);
    drawn.disconnect();
    EXPECT_EQ(frames, 0);
    // Off screen, the dates rest.
    auto said = LibraryCard::facts(entry, now);
    window->hide();
    now = Date::fromUnix(now.unixSeconds() + 3 * 3600);
    for (int fired = 0; fired < 20 && clock.fire(); ++fired) {}
    EXPECT_TRUE(test::findWidget<Gtk::Label>(*card("Checkout"), [&](Gtk::Label& l) { return l.get_text() == Glib::ustring(said); }));
}

// A project "shop" in `home` with one canvas, "Checkout".
Project shopWithACanvas(const test::IsolatedHome& home) {
    auto folder = home.path() / "shop";
    std::filesystem::create_directories(folder);
    CanvasFiles::create("Checkout", ProjectFolder(folder));
    return Project::make(UUID::random(), "shop", folder.string(), Date::now());
}

TEST(LibraryReload, ScansAgainAfterEachResultUntilStopped) {
    test::IsolatedHome home;
    auto shop = shopWithACanvas(home);
    int scans = 0, orders = 0;
    std::vector<LibraryEntry> last;
    LibraryReload reload([&] { ++orders; return std::vector<Project>{shop}; },
                         [&](std::optional<std::vector<LibraryEntry>> found) {
                             ++scans;
                             if (found) last = std::move(*found);
                         },
                         5ms);
    reload.start();
    ASSERT_TRUE(test::runLoopUntil([&] { return scans >= 3; }));
    EXPECT_EQ(last, Library::items(shop));
    EXPECT_EQ(orders, scans);
    reload.stop();
    // A scan under way still hands its result over; then nothing more.
    test::runLoopUntil([&] { return orders == scans; });
    auto done = scans;
    test::runLoopUntil([] { return false; }, 100ms);
    EXPECT_EQ(scans, done);
    EXPECT_FALSE(reload.running());
}

// A read that ended within the patience is used, though the main loop was too busy to
// take its answer before the patience ran out: the folder answered and is never said to
// be waiting.
TEST(LibraryReload, AnAnswerThatEndedInTimeIsUsedThoughTheLoopWasBusyPastThePatience) {
    test::IsolatedHome home;
    auto shop = shopWithACanvas(home);
    std::vector<std::optional<std::vector<LibraryEntry>>> handed;
    std::vector<std::size_t> waiting;
    LibraryReload* reloading = nullptr;
    LibraryReload reload([&] { return std::vector<Project>{shop}; },
                         [&](std::optional<std::vector<LibraryEntry>> found) {
                             handed.push_back(std::move(found));
                             waiting.push_back(reloading->waiting().size());
                         },
                         10min);
    reloading = &reload;
    reload.start();
    // The loop is held well past the patience; a read of one canvas ends long before.
    std::this_thread::sleep_for(LibraryReload::patience + 2s);
    ASSERT_TRUE(test::runLoopUntil([&] { return !handed.empty(); }));
    ASSERT_TRUE(handed.front().has_value());
    EXPECT_EQ(*handed.front(), Library::items(shop));
    EXPECT_EQ(waiting, std::vector<std::size_t>(handed.size(), 0));
}

}  // namespace
}  // namespace lumbra
