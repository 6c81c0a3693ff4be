#include <gtest/gtest.h>

#include "App/ModelFixture.h"  // before the X11 headers of the display helpers
#include "Toolbox/PageSupport.h"

#include <cmath>
#include <limits>

#include "ChatScreen/CardButton.h"
#include "Styles/AppearanceScope.h"
#include "Toolbox/CanvasPane.h"
#include "Toolbox/ModelOnScreen.h"
#include "Toolbox/PaneNoticeView.h"
#include "Toolbox/Toolbox.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

using namespace std::chrono_literals;
using Tool = CanvasAnnotate::Tool;
using Ink = CanvasAnnotate::Ink;
constexpr auto pageWait = test::eventWait;

TEST(CanvasPaneRules, HeaderTexts) {
    EXPECT_EQ(CanvasPane::boardCount(0), "0 boards");
    EXPECT_EQ(CanvasPane::boardCount(1), "1 board");
    EXPECT_EQ(CanvasPane::boardCount(2), "2 boards");
    EXPECT_EQ(CanvasPane::sendTitle(1), "Send 1 to Chat");
    EXPECT_EQ(CanvasPane::sendTitle(3), "Send 3 to Chat");
    EXPECT_EQ(CanvasPane::countText(2, false), "2 boards");
    EXPECT_EQ(CanvasPane::countText(1, true), "1 board \u00b7 the folder isn't answering");
    EXPECT_EQ(CanvasPane::stalledText("/home/you/shop/.lumbra/canvas/Cart/"),
              "/home/you/shop/.lumbra/canvas/Cart/ isn't answering. Its boards show here once it does.");
}

TEST(CanvasPaneRules, ZoomStepsStayWithinTheirBoundsAndThePercentageIsTruncated) {
    struct Case {
        double shown, out, in;
    };
    const Case cases[] = {
        {0.5, 0.4, 0.625},
        {1.0, 0.8, 1.25},
        {0.06, 0.05, 0.075},   // zoom-out stops at 0.05
        {0.01, 0.05, 0.0125},  // a page showing less still asks for no less than 0.05
        {1.8, 1.44, 2.0},      // zoom-in stops at 2
        {3.0, 2.4, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CanvasPane::zoomedOut(c.shown), c.out) << c.shown;
        EXPECT_DOUBLE_EQ(CanvasPane::zoomedIn(c.shown), c.in) << c.shown;
    }
    const std::pair<double, const char*> texts[] = {
        {0.5, "50%"}, {0.625, "62%"}, {0.999, "99%"}, {2.0, "200%"}, {0.05, "5%"}, {0.29, "29%"}, {0.57, "57%"},
    };
    for (const auto& [shown, text] : texts) EXPECT_EQ(CanvasPane::zoomText(shown), text) << shown;
    EXPECT_EQ(CanvasPane::zoomText(std::numeric_limits<double>::quiet_NaN()), "\u2014%");
    EXPECT_EQ(CanvasPane::zoomText(std::numeric_limits<double>::infinity()), "\u2014%");
    EXPECT_FALSE(CanvasPane::fitEnabled(std::nullopt));
    EXPECT_TRUE(CanvasPane::fitEnabled(1.0));
}

TEST(CanvasPaneRules, ToolsAndInks) {
    const std::tuple<Tool, Iconoir, const char*> tools[] = {
        {Tool::hand, Iconoir::dragHandGesture, "Hand (H)"},
        {Tool::pen, Iconoir::designPencil, "Pen (P)"},
        {Tool::note, Iconoir::notes, "Note (N)"},
        {Tool::comment, Iconoir::messageText, "Comment (C)"},
    };
    for (const auto& [tool, icon, help] : tools) {
        EXPECT_EQ(CanvasPane::toolIcon(tool), icon) << help;
        EXPECT_EQ(CanvasPane::toolHelp(tool), help);
        // Only the note needs a board shown.
        EXPECT_EQ(CanvasPane::toolEnabled(tool, false, 0), tool != Tool::note) << help;
        EXPECT_EQ(CanvasPane::toolEnabled(tool, true, 0), tool != Tool::note) << help;
        EXPECT_TRUE(CanvasPane::toolEnabled(tool, true, 2)) << help;
    }
    const std::tuple<Ink, std::uint32_t, const char*> inks[] = {
        {Ink::red, 0xF24822, "Red"},
        {Ink::yellow, 0xFFAF00, "Yellow"},
        {Ink::blue, 0x0D99FF, "Blue"},
        {Ink::green, 0x14AE5C, "Green"},
    };
    for (const auto& [ink, rgb, help] : inks) {
        EXPECT_EQ(CanvasPane::inkColor(ink), Color::hex(rgb)) << help;
        EXPECT_EQ(CanvasPane::inkHelp(ink), help);
    }
}

const char* board = "<!doctype html><html><head><meta name=\"board\" content=\"400x300\"></head>"
                    "<body style=\"margin:0\"><h1 id=\"title\">Home</h1></body></html>";

// A canvas pane of a project's canvas, alone in a window.
class CanvasPaneOnScreen : public test::ModelOnScreen {
protected:
    CanvasSession* session = nullptr;
    CanvasPane* pane = nullptr;

    void show(const std::string& canvas = "Cart") {
        auto shop = addRepository("shop", {canvas});
        session = &model->toolbox(shop).canvasSession(canvas);
        test::writeFile(session->folder() / "R1 Home.html", board);
        window = new Gtk::Window();
        window->set_default_size(900, 700);
        AppearanceScope::set(*window, ColorScheme::light);
        pane = Gtk::make_managed<CanvasPane>(*model, session->shared_from_this());
        // A fresh tab counts no boards before the page has the list it shows.
        EXPECT_FALSE(pane->countLabel().get_visible());
        window->set_child(*pane);
        ASSERT_TRUE(test::present(*window));
        ASSERT_TRUE(test::runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
        EXPECT_TRUE(pane->countLabel().get_visible());
    }
    bool current(Gtk::Button& button) { return button.has_css_class("current"); }
};

TEST_F(CanvasPaneOnScreen, DrawsTheSessionAndItsControlsChangeIt) {
    show();
    EXPECT_EQ(pane->countLabel().get_text().raw(), "1 board");
    EXPECT_FALSE(pane->sendButton().get_visible()) << "no marks, no send button";
    EXPECT_EQ(pane->revealButton().get_tooltip_text().raw(), "Show in Files");

    // Tools: the pen twice goes back to the hand; the note adds a note and keeps the hand.
    EXPECT_TRUE(current(pane->toolButton(Tool::hand)));
    test::emitClicked(pane->toolButton(Tool::pen));
    EXPECT_EQ(session->tool.get(), Tool::pen);
    EXPECT_TRUE(current(pane->toolButton(Tool::pen)));
    EXPECT_FALSE(current(pane->toolButton(Tool::hand)));
    test::emitClicked(pane->toolButton(Tool::pen));
    EXPECT_TRUE(current(pane->toolButton(Tool::hand)));
    test::emitClicked(pane->inkButton(Ink::green));
    EXPECT_EQ(session->ink.get(), Ink::green);
    test::emitClicked(pane->toolButton(Tool::note));
    ASSERT_TRUE(test::runLoopUntil([&] { return session->marks->size() == 1; }, pageWait));
    EXPECT_EQ(session->marks->front().color, Ink::green);
    EXPECT_TRUE(current(pane->toolButton(Tool::hand)));
    EXPECT_TRUE(pane->sendButton().get_visible());
    EXPECT_EQ(pane->sendButton().get_label().raw(), "Send 1 to Chat");
    // Undo takes the note out again, in the page, which reports the marks.
    test::emitClicked(pane->undoButton());
    ASSERT_TRUE(test::runLoopUntil([&] { return session->marks->empty(); }, pageWait));
    EXPECT_FALSE(pane->sendButton().get_visible());

    // Zoom: the page's percentage, a step in, the page follows; Fit only while zoomed.
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->zoomLabel().get_text().raw() == CanvasPane::zoomText(session->zoomShown.get()); }));
    EXPECT_FALSE(pane->fitButton().get_sensitive());
    auto before = session->zoomShown.get();
    test::emitClicked(pane->zoomInButton());
    EXPECT_DOUBLE_EQ(*session->zoom.get(), CanvasPane::zoomedIn(before));
    EXPECT_TRUE(pane->fitButton().get_sensitive());
    ASSERT_TRUE(test::runLoopUntil([&] { return session->zoomShown.get() == CanvasPane::zoomedIn(before); }, pageWait));
    EXPECT_EQ(pane->zoomLabel().get_text().raw(), CanvasPane::zoomText(CanvasPane::zoomedIn(before)));
    test::emitClicked(pane->zoomOutButton());
    ASSERT_TRUE(test::runLoopUntil([&] { return session->zoomShown.get() == CanvasPane::zoomedOut(CanvasPane::zoomedIn(before)); }, pageWait)) << session->zoomShown.get() << " " << before << " " << (session->zoom.get() ? *session->zoom.get() : -1);
    test::emitClicked(pane->fitButton());
    EXPECT_FALSE(session->zoom.get());
    EXPECT_FALSE(pane->fitButton().get_sensitive());
}

// A note goes on a board the page shows: the Note button waits for one, from the moment
// the tab opens, and for an empty canvas until the assistant writes its first board.
TEST_F(CanvasPaneOnScreen, TheNoteWaitsForABoardToPutItOn) {
    auto shop = addRepository("shop", {"Empty"});
    session = &model->toolbox(shop).canvasSession("Empty");
    window = new Gtk::Window();
    window->set_default_size(900, 700);
    pane = Gtk::make_managed<CanvasPane>(*model, session->shared_from_this());
    auto& note = pane->toolButton(Tool::note);
    ASSERT_FALSE(note.get_sensitive()) << "the page has no boards yet";
    EXPECT_TRUE(pane->toolButton(Tool::pen).get_sensitive());
    window->set_child(*pane);
    ASSERT_TRUE(test::present(*window));
    ASSERT_TRUE(test::runLoopUntil([&] { return session->hasRendered.get(); }, pageWait));
    ASSERT_FALSE(note.get_sensitive()) << "the canvas has no board";

    test::writeFile(session->folder() / "R1 Home.html", board);
    ASSERT_TRUE(test::runLoopUntil([&] { return note.get_sensitive(); }, pageWait));
    EXPECT_EQ(session->boards->size(), 1u);
    test::emitClicked(note);
    ASSERT_TRUE(test::runLoopUntil([&] { return session->marks->size() == 1; }, pageWait));
}

// A canvas whose folder never answers, as after a restart with its mount gone: the tab
// says so over the empty page and fills once the folder answers; a later stall is said
// beside the board count, with the boards kept in view.
TEST_F(CanvasPaneOnScreen, AFolderThatDoesntAnswerIsSaidUntilItDoes) {
    // The notice comes by a main-loop timer a little after the folder is first listed:
    // a bound of its own, so that a notice that never comes doesn't wait out the page's.
    constexpr auto noticeWait = 30s;
    test::TempDir hook;
    auto stall = hook / "stalled";
    test::writeFile(stall, "Stuck\n");
    // Set once the project's toolbox has its listing, which the hook would hold too.
    auto shop = addRepository("shop", {"Stuck"});
    test::ScopedEnv stalled{"LUMBRA_TEST_STALLED_LISTING", stall.string()};
    session = &model->toolbox(shop).canvasSession("Stuck");
    test::writeFile(session->folder() / "R1 Home.html", board);
    window = new Gtk::Window();
    window->set_default_size(900, 700);
    AppearanceScope::set(*window, ColorScheme::light);
    pane = Gtk::make_managed<CanvasPane>(*model, session->shared_from_this());
    window->set_child(*pane);
    ASSERT_TRUE(test::present(*window));
    auto& notice = pane->stalledNotice();
    ASSERT_TRUE(test::runLoopUntil([&] { return notice.get_mapped(); }, noticeWait));
    EXPECT_EQ(notice.title().get_text().raw(), CanvasPane::stalledTitle);
    EXPECT_EQ(notice.detail().get_text().raw(), CanvasPane::stalledText(session->folder()));
    EXPECT_FALSE(pane->countLabel().get_visible());

    std::filesystem::remove(stall);
    ASSERT_TRUE(test::runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    EXPECT_FALSE(notice.get_visible());
    EXPECT_EQ(pane->countLabel().get_text().raw(), "1 board");

    test::writeFile(stall, "Stuck\n");
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->countLabel().get_text().raw() == CanvasPane::countText(1, true); },
                                   noticeWait));
    EXPECT_FALSE(notice.get_visible());
    EXPECT_EQ(session->boards->size(), 1u);
    std::filesystem::remove(stall);
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->countLabel().get_text().raw() == "1 board"; }));
}

TEST_F(CanvasPaneOnScreen, TheWatchRunsWhileShownInThePanesAppearance) {
    show();
    EXPECT_EQ(pane->watchingDark(), false);
    // The desktop turns dark: the watch starts again, and the page takes the dark theme.
    AppearanceScope::set(*window, ColorScheme::dark);
    EXPECT_EQ(pane->watchingDark(), true);
    ASSERT_TRUE(test::runLoopUntil(
        [&] { return test::evaluate(session->page(), "document.documentElement.dataset.scheme") == "\"dark\""; },
        pageWait));
    // Hidden, the pane stops the watch: a new board is not rendered until it shows again.
    pane->set_visible(false);
    EXPECT_FALSE(pane->watchingDark());
    test::writeFile(session->folder() / "R1 Cart.html", board);
    pane->set_visible(true);
    EXPECT_EQ(pane->watchingDark(), true);
    ASSERT_TRUE(test::runLoopUntil([&] { return session->boards->size() == 2; }, pageWait));
    EXPECT_EQ(pane->countLabel().get_text().raw(), "2 boards");
}

TEST_F(CanvasPaneOnScreen, SendingPutsTheAnnotationsInTheSelectedChatOnce) {
    show();
    session->handle(CanvasEvent{CanvasEvent::Marks{CanvasAnnotate::marks(JSONValue::parse(R"([
        {"id": "a", "kind": "note", "file": "R1 Home.html", "board": "R1 Home", "text": "bigger"},
        {"id": "b", "kind": "note", "file": "R1 Home.html", "board": "R1 Home", "text": "bolder"}])").operator->())}});
    ASSERT_EQ(pane->sendButton().get_label().raw(), "Send 2 to Chat");
    test::emitClicked(pane->sendButton());
    EXPECT_FALSE(pane->sendButton().get_sensitive()) << "disabled while the send is under way";
    test::emitClicked(pane->sendButton());
    ASSERT_TRUE(test::runLoopUntil([&] { return session->marks->empty(); }, pageWait));
    EXPECT_FALSE(pane->sendButton().get_visible());
    std::vector<std::string> sent;
    for (const auto& request : model->agent().queued())
        if (const auto* send = request.as<AgentRequest::Send>()) sent.push_back(send->text);
    ASSERT_EQ(sent.size(), 1u) << "one press, one message";
    EXPECT_TRUE(sent[0].starts_with("<canvas-annotations count=\"2\">")) << sent[0];
    EXPECT_NE(sent[0].find("bolder"), std::string::npos);
    EXPECT_TRUE(pane->sendButton().get_sensitive());
}

// "Send N to Chat" hands the keyboard it holds to the canvas page. Pressed by keys, the
// page's frame shows its ring, as when Tab reaches the page, even when GTK's ring from the
// Tab that reached the button has gone (the person paused): the button acts as the key
// comes up, after GTK looks for a move. Clicked, no ring.
TEST_F(CanvasPaneOnScreen, SendingHandsTheKeyboardToThePageWithItsRingOnlyByKeys) {
    show();
    struct Case {
        const char* how;
        bool byKeys;
    } cases[] = {{"by keys", true}, {"by the pointer", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        session->handle(CanvasEvent{CanvasEvent::Marks{CanvasAnnotate::marks(JSONValue::parse(R"([
            {"id": "a", "kind": "note", "file": "R1 Home.html", "board": "R1 Home", "text": "bigger"}])").operator->())}});
        ASSERT_TRUE(test::runLoopUntil([&] { return pane->sendButton().get_mapped(); }));
        window->unset_focus();
        std::optional<test::RingWatch> ring;
        if (c.byKeys) {
            ASSERT_TRUE(test::tabTo(pane->sendButton()));
            // The person pauses: GTK's ring from the Tab goes.
            ASSERT_TRUE(test::runLoopUntil([&] { return !window->get_focus_visible(); }));
            ring.emplace(*window, test::pageRing(session->page()));
            ASSERT_TRUE(test::pressKeys("Return"));
        } else {
            ring.emplace(*window, test::pageRing(session->page()));
            ASSERT_TRUE(test::click(pane->sendButton()));
        }
        ASSERT_TRUE(test::runLoopUntil([&] { return session->marks->empty(); }, pageWait));
        EXPECT_EQ(window->get_focus(), Glib::wrap(GTK_WIDGET(session->page())));
        if (c.byKeys)
            EXPECT_TRUE(ring->waitSeen());
        else
            EXPECT_FALSE(ring->seen()) << window->get_focus_visible();
    }
}

// The page's own keys, pressed on the display: N makes a note, which takes the keyboard;
// Escape leaves it, and Ctrl+Z takes the note back as the Undo button does.
TEST_F(CanvasPaneOnScreen, KeysInThePageMakeANoteAndCtrlZTakesItBack) {
    show();
    window->unset_focus();
    ASSERT_TRUE(test::tabTo(*Glib::wrap(GTK_WIDGET(session->page())), 40));
    ASSERT_TRUE(test::pressKeys("n"));
    ASSERT_TRUE(test::runLoopUntil([&] { return session->marks->size() == 1; }, pageWait));
    ASSERT_TRUE(test::pressKeys("Escape"));
    ASSERT_TRUE(test::pressKeys("ctrl+z"));
    ASSERT_TRUE(test::runLoopUntil([&] { return session->marks->empty(); }, pageWait));
    EXPECT_FALSE(pane->sendButton().get_visible());
}

}  // namespace
}  // namespace lumbra
