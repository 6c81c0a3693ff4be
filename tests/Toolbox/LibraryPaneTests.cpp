#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include <fstream>

#include "Chat/Library.h"
#include "App/ModelFixture.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/WidgetSupport.h"
#include "Toolbox/BoardPreview.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryPane.h"
#include "Toolbox/LibraryStyle.h"
#include "Toolbox/ModelOnScreen.h"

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

class LibraryPaneOnScreen : public test::ModelOnScreen {
protected:
    // The pane of `project` in a window of its own, on screen.
    LibraryPane& show(const Project& project, std::chrono::milliseconds interval) {
        window = new Gtk::Window();
        window->set_default_size(760, 600);
        pane = Gtk::make_managed<LibraryPane>(*model, project, interval);
        stored = count(pane->items);
        // Until its first scan returns, a new pane says the library is empty.
        EXPECT_EQ(pane->rows(), (std::vector<LibraryRow>{LibraryRows::rows({}, {}, {project}, project.id, 1)}));
        window->set_child(*pane);
        EXPECT_TRUE(test::present(*window));
        return *pane;
    }

    LibraryCard* card(const std::string& name) {
        return test::findWidget<LibraryCard>(*window, [&](LibraryCard& c) { return c.entry().name == name; });
    }
    bool shows(const std::string& text) {
        return test::findWidget<Gtk::Label>(*window, [&](Gtk::Label& l) { return l.get_text() == Glib::ustring(text) && l.is_drawable(); });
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
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Landing") && card("launch-plan.md"); }, std::chrono::seconds(60)));
    EXPECT_TRUE(shows("Launch plan"));
    // Rows are handed from entry to entry: look the card up afresh each time.
    auto preview = [&]() -> BoardPreview* {
        auto* landing = card("Landing");
        return landing ? test::findWidget<BoardPreview>(*landing) : nullptr;
    };
    ASSERT_TRUE(test::runLoopUntil([&] { return preview() && preview()->page(); }, std::chrono::seconds(60)));
    EXPECT_EQ(preview()->loadedKey(), BoardPreview::key(ProjectFolder(shop.path).canvases() / "Landing",
                                                        card("Landing")->entry().newestBoard().value()));
    // The board itself, served through the canvas scheme at its percent-encoded address.
    ASSERT_TRUE(test::runLoopUntil(
        [&] {
            auto* title = preview() ? webkit_web_view_get_title(preview()->page()) : nullptr;
            return title && std::string(title) == "R1A Hero.html";
        },
        std::chrono::seconds(60)));
    EXPECT_STREQ(webkit_web_view_get_uri(preview()->page()), "lumbra-canvas://canvas/b/R1A%20Hero.html");
    EXPECT_TRUE(shown.reloading());

    // Leaving the screen ends the loop.
    window->hide();
    EXPECT_FALSE(shown.reloading());
}

TEST_F(LibraryPaneOnScreen, AnUnchangedLibraryIsStoredOnceAndARewrittenBoardAgain) {
    auto shop = addRepository("shop");
    writeBoard(shop, "Checkout", "R1A.html", 600);
    show(shop, 20ms);
    ASSERT_TRUE(test::runLoopUntil([&] { return *stored == 1; }));
    auto* preview = test::findWidget<BoardPreview>(*card("Checkout"));
    ASSERT_TRUE(preview);
    auto key = preview->loadedKey();
    test::settle(300ms);  // many more scans, all alike
    EXPECT_EQ(*stored, 1);

    writeBoard(shop, "Checkout", "R1A.html");
    ASSERT_TRUE(test::runLoopUntil([&] { return *stored == 2; }));
    ASSERT_TRUE(test::runLoopUntil([&] { return test::findWidget<BoardPreview>(*card("Checkout"))->loadedKey() != key; }));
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
    ASSERT_TRUE(test::runLoopUntil([&] { return !card("Checkout"); }));
    EXPECT_TRUE(card("launch-plan.md"));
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
    test::settle(200ms);  // the first scan: an empty library, stored as it was
    EXPECT_TRUE(shows(LibraryRows::nothingYet));
    // No 10-minute wait: the new project's entries come with the restarted loop.
    addRepository("blog", {"Header"});
    ASSERT_TRUE(test::runLoopUntil([&] { return card("Header") != nullptr; }, 5s));
    EXPECT_EQ(*stored, 1);
    EXPECT_TRUE(shows("blog"));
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

    // The menu's items.
    model->selectProject(docs);
    checkout->activate("open");
    EXPECT_EQ(model->selectedProjectID.get(), shop.id);
    checkout->activate("copy", blog.id.string());
    EXPECT_EQ(model->toast.get(), "Copied Checkout to blog");
    EXPECT_TRUE(std::filesystem::is_directory(ProjectFolder(blog.path).canvases() / "Checkout"));
    checkout->activate("copy", shop.id.string());  // its own project is no target
    EXPECT_EQ(model->toast.get(), "Copied Checkout to blog");
    auto targets = LibraryCard::copyTargets(*model->workspace, checkout->entry());
    ASSERT_EQ(targets.size(), 2u);
}

TEST_F(LibraryPaneOnScreen, PagesAreMadeOnlyNearTheVisiblePart) {
    auto shop = addRepository("shop");
    for (int i = 1; i <= 60; ++i) writeBoard(shop, "Canvas " + std::to_string(i), "R1A.html");
    show(shop, 10min);
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->items->size() == 60 && card(pane->items->front().name); }));
    // 760 points hold three columns.
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->rows()[1].entries.size() == 3; }));
    test::settle(200ms);
    auto pages = [&] {
        int made = 0;
        test::findWidget<BoardPreview>(*window, [&](BoardPreview& preview) { return made += preview.page() != nullptr, false; });
        return made;
    };
    // 600 points show about three rows of cards; a screen above and below is near.
    ASSERT_TRUE(test::runLoopUntil([&] { return pages() >= 9; }));
    EXPECT_LE(pages(), 30);
    // Scrolled to the end, the last cards get their pages.
    auto adjustment = test::findWidget<Gtk::ScrolledWindow>(*pane)->get_vadjustment();
    adjustment->set_value(adjustment->get_upper());
    auto* last = card(pane->items->back().name);
    ASSERT_TRUE(test::runLoopUntil([&] {
        last = card(pane->items->back().name);
        return last && test::findWidget<BoardPreview>(*last)->page();
    }));
}

TEST(LibraryReload, ScansAgainAfterEachResultUntilStopped) {
    test::IsolatedHome home;
    auto folder = home.path() / "shop";
    std::filesystem::create_directories(folder);
    auto shop = Project::make(UUID::random(), "shop", folder.string(), Date::now());
    CanvasFiles::create("Checkout", ProjectFolder(folder));
    int scans = 0, orders = 0;
    std::vector<LibraryEntry> last;
    LibraryReload reload([&] { ++orders; return std::vector<Project>{shop}; },
                         [&](std::vector<LibraryEntry> found) { ++scans; last = std::move(found); }, 5ms);
    reload.start();
    ASSERT_TRUE(test::runLoopUntil([&] { return scans >= 3; }));
    EXPECT_EQ(last, Library::items(shop));
    EXPECT_EQ(orders, scans);
    reload.stop();
    // A scan under way still hands its result over; then nothing more.
    test::runLoopUntil([&] { return orders == scans; }, 1s);
    auto done = scans;
    test::runLoopUntil([] { return false; }, 100ms);
    EXPECT_EQ(scans, done);
    EXPECT_FALSE(reload.running());
}

}  // namespace
}  // namespace lumbra
