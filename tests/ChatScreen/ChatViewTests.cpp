// The chat view and its composer on a display, over a real app model and a chat mirror
// whose requests are kept; keys and clicks come through the X server as a person's do.
#include <gtest/gtest.h>

#include "Agent/ChatMirror.h"
#include "App/ModelFixture.h"
#include "Chat/CanvasFiles.h"
#include "ChatScreen/ChatTitleBar.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/ChatView.h"
#include "ChatScreen/Composer.h"
#include "ChatScreen/ElementChip.h"
#include "ChatScreen/NoticeRow.h"
#include "ChatScreen/TranscriptView.h"
#include "Components/WrapRow.h"
#include "Scenes/ChatFixtures.h"
#include "WidgetSupport.h"
#include "common/FocusRingCheck.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace lumbra::ChatFixtures;
using namespace std::chrono_literals;

namespace {

// A chat of a project with the canvas "Cart", shown in a window.
class ChatViewOnScreen : public ::testing::Test, protected ModelFixture {
protected:
    std::vector<AgentRequest> requests;
    std::shared_ptr<ChatMirror> mirror;
    std::unique_ptr<Gtk::Window> window;
    ChatView* view = nullptr;

    void SetUp() override {
        GtkSession::get();
        start();
        auto project = addRepository("shop", {"Cart"});
        auto chat = Chat::make(project.id, UUID::random().lowercase(), "Fix the total", now);
        mirror = std::make_shared<ChatMirror>(chat, project, [this](const AgentRequest& r) { requests.push_back(r); });
        mirror->load(ChatState{chat, false, false, std::nullopt}, ChatLog());
        view = Gtk::make_managed<ChatView>(*model, mirror);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 700);
        window->set_child(*view);
        ASSERT_TRUE(present(*window));
        ASSERT_TRUE(runLoopUntil([&] { return composer().field().has_focus(); })) << "the field takes focus";
    }
    void TearDown() override {
        if (window) window->destroy();
    }

    Composer& composer() { return view->composer(); }
    const std::string& chatID() const { return mirror->chat().id; }

    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& request : requests)
            if (const auto* send = request.as<AgentRequest::Send>()) out.push_back(send->text);
        return out;
    }
    void state(bool working, bool planMode = false, std::optional<std::string> error = std::nullopt) {
        mirror->load(ChatState{mirror->chat(), working, planMode, std::move(error)}, mirror->log());
    }
    ComposerAttachment attach(const std::string& label, const std::string& context,
                              std::optional<std::string> picture = std::nullopt) {
        ComposerAttachment made{UUID::random(), label, std::nullopt, Iconoir::cursorPointer, std::move(picture), context};
        model->attachments.change([&](auto& all) { all[chatID()].push_back(made); });
        return made;
    }
};

}  // namespace

TEST_F(ChatViewOnScreen, ReturnSendsShiftReturnBreaksTheLineAndBlankTextStays) {
    ASSERT_TRUE(typeText("first line"));
    ASSERT_TRUE(pressKeys("shift+Return"));
    ASSERT_TRUE(typeText("second"));
    // Keys reach the app when a loaded machine gets to them.
    EXPECT_TRUE(runLoopUntil([&] { return composer().text() == "first line\nsecond"; }, eventWait)) << composer().text();
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(runLoopUntil([&] { return !sent().empty(); }));
    EXPECT_EQ(sent(), std::vector<std::string>{"first line\nsecond"});
    EXPECT_EQ(composer().text(), "") << "no line break is left behind";
    EXPECT_TRUE(composer().field().has_focus()) << "a send keeps the focus";

    // Blanks alone: Return is taken, nothing leaves, the text stays. Keys come in order:
    // once the one typed after Return is there, Return has been handled.
    ASSERT_TRUE(typeText("   "));
    EXPECT_TRUE(runLoopUntil([&] { return composer().text() == "   "; }, eventWait));
    EXPECT_FALSE(composer().sendButton().get_sensitive());
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(typeText("x"));
    EXPECT_TRUE(runLoopUntil([&] { return composer().text() == "   x"; }, eventWait)) << composer().text();
    EXPECT_EQ(sent().size(), 1u);

    // Control makes no difference.
    composer().setText("");
    ASSERT_TRUE(typeText("again"));
    ASSERT_TRUE(pressKeys("ctrl+Return"));
    ASSERT_TRUE(runLoopUntil([&] { return sent().size() == 2; }));
    EXPECT_EQ(sent()[1], "again");
}

TEST_F(ChatViewOnScreen, WhileWorkingStopReplacesSendEscapeStopsAndReturnStillSends) {
    EXPECT_EQ(composer().placeholderLabel().get_text(), "Ask Claude\u2026");
    state(true);
    EXPECT_FALSE(composer().sendButton().get_visible());
    EXPECT_TRUE(composer().stopButton().get_visible());
    EXPECT_EQ(composer().placeholderLabel().get_text(), "Reply, or ask for a change\u2026");
    ASSERT_TRUE(typeText("and the tax"));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(runLoopUntil([&] { return !sent().empty(); }));
    ASSERT_TRUE(pressKeys("Escape"));
    auto stops = [&] {
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.template as<AgentRequest::Stop>(); });
    };
    ASSERT_TRUE(runLoopUntil([&] { return stops() == 1; }));
    state(false);
    ASSERT_TRUE(pressKeys("Escape"));
    // Keys come in order: once the one typed after Escape is there, Escape has been handled.
    ASSERT_TRUE(typeText("x"));
    EXPECT_TRUE(runLoopUntil([&] { return composer().text() == "x"; }, eventWait)) << composer().text();
    EXPECT_EQ(stops(), 1) << "Escape does nothing once the turn is over";
}

TEST_F(ChatViewOnScreen, AttachmentsLeaveWithTheMessageAndTheirChipsRemoveOnlyThemselves) {
    auto first = attach("button.buy", "<lumbra-element>button.buy</lumbra-element>", "/nonexistent/pick.png");
    auto second = attach("h1.title", "<lumbra-element>h1.title</lumbra-element>");
    // Both chips are laid out before one is clicked.
    ElementChip* chip = nullptr;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            auto chips = composer().attachmentRow().children();
            chip = chips.size() == 2 ? dynamic_cast<ElementChip*>(chips[0]) : nullptr;
            return chip && chip->removeButton().get_mapped() && chip->removeButton().get_width() > 0;
        },
        eventWait));
    EXPECT_FALSE(chip->showsPicture()) << "a picture that has gone shows the icon";
    EXPECT_EQ(chip->get_tooltip_text().raw(), first.context);
    EXPECT_TRUE(composer().sendButton().get_sensitive()) << "attachments alone can be sent";

    ASSERT_TRUE(click(chip->removeButton()));
    ASSERT_TRUE(runLoopUntil([&] { return composer().attachmentRow().children().size() == 1; }));
    EXPECT_EQ(model->attachments->at(chatID()), std::vector<ComposerAttachment>{second});
    EXPECT_TRUE(composer().field().has_focus()) << "removing a chip leaves the focus where it was";

    composer().send();
    EXPECT_EQ(sent(), std::vector<std::string>{second.context});
    EXPECT_FALSE(model->attachments->contains(chatID()));
    EXPECT_FALSE(composer().attachmentRow().get_visible());
    EXPECT_FALSE(composer().sendButton().get_sensitive());
}

TEST_F(ChatViewOnScreen, TheCanvasChipAddsTheDesignRequestOnceAndPlanFlipsPlanMode) {
    ASSERT_TRUE(composer().canvasChip().get_visible()) << "the front tab is the canvas \"Cart\"";
    ASSERT_TRUE(click(composer().canvasChip()));
    ASSERT_TRUE(runLoopUntil([&] { return composer().designing(); }));
    EXPECT_TRUE(composer().field().has_focus());
    composer().send();
    EXPECT_TRUE(sent().empty()) << "the chip alone sends nothing";
    EXPECT_TRUE(composer().designing());

    composer().setText("  a cart page");
    composer().send();
    ASSERT_TRUE(runLoopUntil([&] { return sent().size() == 1; }, eventWait));
    EXPECT_EQ(sent()[0], "a cart page\n\n" + CanvasFiles::designPrompt("Cart", ".lumbra/canvas/Cart", 1));
    EXPECT_FALSE(composer().designing());

    ASSERT_TRUE(click(composer().planChip()));
    ASSERT_TRUE(runLoopUntil([&] { return mirror->planMode(); }));
    ASSERT_FALSE(requests.empty());
    const auto* plan = requests.back().as<AgentRequest::SetPlanMode>();
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->on);
    EXPECT_TRUE(view->titleBar().showsPlanMode());
    EXPECT_TRUE(composer().field().has_focus());
}

// The canvas's folder holds boards its page never showed: the chip asks for the revision
// after them, in its help text and in the message sent right after the tab came forward.
TEST_F(ChatViewOnScreen, TheCanvasChipAsksForTheRevisionAfterTheFolderBoards) {
    auto project = *model->selectedProject();
    auto canvases = ProjectFolder(project.path).canvases();
    writeFile(canvases / "Screens/R1A \u00b7 Hero.html", "<html></html>");
    writeFile(canvases / "Screens/R2 \u00b7 Hero.html", "<html></html>");
    model->toolbox(project).open(ToolboxTab::canvas("Screens"));
    ASSERT_TRUE(runLoopUntil([&] { return composer().canvasChip().get_visible(); }));
    ASSERT_TRUE(click(composer().canvasChip()));
    ASSERT_TRUE(runLoopUntil([&] { return composer().designing(); }));
    composer().setText("a hero");
    composer().send();
    ASSERT_TRUE(runLoopUntil([&] { return sent().size() == 1; }, eventWait));
    EXPECT_EQ(sent()[0], "a hero\n\n" + CanvasFiles::designPrompt("Screens", ".lumbra/canvas/Screens", 3));
    EXPECT_TRUE(runLoopUntil([&] { return composer().canvasChip().get_tooltip_text().raw() == Composer::canvasHelp(3); },
                             eventWait))
        << composer().canvasChip().get_tooltip_text();

    // A board written since: the next message asks for the revision after it.
    writeFile(canvases / "Screens/R3 \u00b7 Hero.html", "<html></html>");
    ASSERT_TRUE(click(composer().canvasChip()));
    ASSERT_TRUE(runLoopUntil([&] { return composer().designing(); }));
    composer().setText("a footer");
    composer().send();
    ASSERT_TRUE(runLoopUntil([&] { return sent().size() == 2; }, eventWait));
    EXPECT_EQ(sent()[1], "a footer\n\n" + CanvasFiles::designPrompt("Screens", ".lumbra/canvas/Screens", 4));
}

TEST_F(ChatViewOnScreen, TheTailFollowsTheMirror) {
    using T = ChatView::Tail;
    auto said = userItem("user-1", "Fix the total");
    mirror->load(ChatState{mirror->chat(), true, false, std::nullopt}, ChatLog({said}, std::nullopt, 1));
    ASSERT_TRUE(runLoopUntil([&] { return view->shownTail() == T::working; }));
    EXPECT_EQ(view->titleBar().statusText(), "Working");

    mirror->load(mirror->state(), ChatLog({said}, std::string("The total"), 1));
    ASSERT_TRUE(runLoopUntil([&] { return view->shownStreaming() == "The total"; }));
    EXPECT_EQ(view->shownTail(), T::streaming);

    auto asking = permissionItem("perm-1", "Bash", JSONValue::object({{"command", "ls"}}));
    mirror->load(mirror->state(), ChatLog({said, asking}, std::nullopt, 1));
    ASSERT_TRUE(runLoopUntil([&] { return view->shownTail() == T::none; }));
    EXPECT_EQ(view->titleBar().statusText(), "Asking");

    // The start error stands under the rows, whatever the status.
    mirror->load(ChatState{mirror->chat(), false, false, std::string("Claude Code isn't installed.")},
                 ChatLog({said}, std::nullopt, 1));
    ASSERT_TRUE(runLoopUntil([&] { return view->showsStartError(); }));
    EXPECT_EQ(view->titleBar().statusText(), "");
    NoticeRow* error = nullptr;
    Gtk::Widget* bubble = nullptr;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            error = findWidget<NoticeRow>(view->transcript(), [](NoticeRow& row) { return row.get_visible() && row.get_mapped(); });
            bubble = findWidget<Gtk::Widget>(view->transcript(), [](Gtk::Widget& w) { return w.has_css_class("user-bubble") && w.get_mapped(); });
            return error && bubble;
        },
        eventWait));
    graphene_point_t origin{0, 0}, errorAt, bubbleAt;
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(error->gobj()), GTK_WIDGET(view->gobj()), &origin, &errorAt));
    ASSERT_TRUE(gtk_widget_compute_point(bubble->gobj(), GTK_WIDGET(view->gobj()), &origin, &bubbleAt));
    EXPECT_GT(errorAt.y, bubbleAt.y);

    state(false);
    ASSERT_TRUE(runLoopUntil([&] { return !view->showsStartError(); }));
}

// Cards answered with Space hand the focus on: to the next waiting card's first control,
// and after the last one to the message box. The amber buttons show their ring.
TEST_F(ChatViewOnScreen, AnsweringACardFromTheKeyboardMovesTheFocusToTheNextCardThenTheMessageBox) {
    using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;
    auto questions = JSONValue::parse(
        R"({"questions":[{"question":"Which database?","options":[{"label":"SQLite","description":"One file"}]}]})");
    ASSERT_TRUE(questions);
    mirror->load(mirror->state(),
                 ChatLog({userItem("user-1", "Plan the total"),
                          permissionItem("perm-1", "ExitPlanMode", JSONValue::object(O{{"plan", "# Plan\n\n1. Fix it"}})),
                          permissionItem("perm-2", "Bash", JSONValue::object(O{{"command", "npm test"}})),
                          permissionItem("perm-3", "AskUserQuestion", *questions)},
                         std::nullopt, 1));
    auto focusedLabel = [&]() -> std::string {
        auto* button = dynamic_cast<Gtk::Button*>(window->get_focus());
        if (!button) return "";
        if (button->has_css_class("option-tile")) return "tile";
        return button->get_label();
    };
    CardButton* approve = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
        approve = findWidget<CardButton>(*window, [](CardButton& b) { return b.get_label() == "Approve and build" && b.is_drawable(); });
        return approve && approve->get_width() > 0;
    }));
    // The pointer rests away from the window: moving over it hides the ring, as it should.
    ASSERT_TRUE(xdotool({"mousemove", "4000", "4000"}));
    approve->grab_focus();
    window->set_focus_visible(true);
    EXPECT_TRUE(runLoopUntil([&] { return showsFocusRing(*approve); }, eventWait)) << "an amber button shows its ring";

    ASSERT_TRUE(pressKeys("space"));
    ASSERT_TRUE(runLoopUntil([&] { return focusedLabel() == "Allow"; })) << "focus on " << focusedLabel();
    EXPECT_TRUE(runLoopUntil([&] { return showsFocusRing(*window->get_focus()); }, eventWait));
    ASSERT_TRUE(pressKeys("space"));
    ASSERT_TRUE(runLoopUntil([&] { return focusedLabel() == "tile"; })) << "focus on " << focusedLabel();
    ASSERT_TRUE(pressKeys("space"));
    ASSERT_TRUE(pressKeys("Tab"));
    ASSERT_TRUE(runLoopUntil([&] { return focusedLabel() == "Answer"; })) << "focus on " << focusedLabel();
    ASSERT_TRUE(pressKeys("space"));
    ASSERT_TRUE(runLoopUntil([&] { return composer().field().has_focus(); })) << "focus on " << focusedLabel();

    std::vector<std::string> answered;
    for (const auto& request : requests)
        if (const auto* answer = request.as<AgentRequest::Answer>()) answered.push_back(answer->requestID);
    EXPECT_EQ(answered, (std::vector<std::string>{"perm-1", "perm-2", "perm-3"}));
}

// In a chat with messages and no control among its rows, the transcript is the Tab stop
// before the message box, where the keys scroll it: its ring shows it has them.
TEST_F(ChatViewOnScreen, TheTranscriptShowsItsRingWhenTabReachesIt) {
    mirror->load(mirror->state(), ChatLog({userItem("user-1", "Fix the total"), assistantItem("msg-1", "Done.")}, std::nullopt, 1));
    auto& transcript = view->transcript();
    ASSERT_TRUE(runLoopUntil([&] { return transcript.list().rowsBound() == 2; }));
    ASSERT_TRUE(pressKeys("shift+Tab"));
    ASSERT_TRUE(runLoopUntil([&] { return transcript.has_focus(); }));
    EXPECT_TRUE(runLoopUntil([&] { return showsFocusRing(transcript); }, eventWait));
}

TEST_F(ChatViewOnScreen, TheFieldGrowsFromOneLineToTenThenScrolls) {
    auto& scroller = *composer().field().get_parent();
    // The text view measures its lines when the loop is idle, a loaded machine later:
    // the first height counts once it has stayed the same over a few frames, each asked
    // for only once the loop has nothing else to do, so the measuring has come between.
    auto settled = [&] {
        int last = -1, same = 0;
        sigc::connection next;
        auto painted = window->get_frame_clock()->signal_paint().connect([&] {
            int now = scroller.get_height();
            same = now == last && now > 0 ? same + 1 : 0;
            last = now;
            if (!next.connected())
                next = Glib::signal_idle().connect(
                    [&] {
                        window->queue_draw();
                        return false;
                    },
                    G_PRIORITY_LOW);
        });
        window->queue_draw();
        EXPECT_TRUE(runLoopUntil([&] { return same >= 3; }, eventWait));
        painted.disconnect();
        next.disconnect();
        return last;
    };
    auto lines = [](int count) {
        std::string text = "line 1";
        for (int i = 2; i <= count; ++i) text += "\nline " + std::to_string(i);
        return text;
    };
    auto height = [&] { return scroller.get_height(); };
    // A line of text, measured: an empty field may be drawn before its line is.
    composer().setText(lines(1));
    int one = settled();
    ASSERT_GT(one, 0);
    composer().setText(lines(3));
    EXPECT_TRUE(runLoopUntil([&] { return std::abs(height() - 3 * one) <= one / 2; }, eventWait)) << height();
    composer().setText(lines(25));
    EXPECT_TRUE(runLoopUntil([&] { return std::abs(height() - 10 * one) <= one; }, eventWait)) << height();
    // It grows no further: the field scrolls.
    EXPECT_NEAR(settled(), 10 * one, one);
    composer().setText(lines(1));
    EXPECT_TRUE(runLoopUntil([&] { return height() == one; }, eventWait)) << height() << " against " << one;
}

// A link the desktop has no program for (this machine has no mail program) is told
// of, not lost.
TEST_F(ChatViewOnScreen, ALinkTheDesktopCantOpenIsToldInAToast) {
    mirror->load(mirror->state(),
                 ChatLog({userItem("user-1", "Who?"), assistantItem("a-1", "Write to [Ana](mailto:ana@example.org).")},
                         std::nullopt, 1));
    Gtk::Label* paragraph = nullptr;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            paragraph = findWidget<Gtk::Label>(*view, [](Gtk::Label& label) {
                return label.has_css_class("markdown-text") && label.get_text().raw() == "Write to Ana.";
            });
            return paragraph != nullptr;
        },
        eventWait));
    gboolean handled = false;
    g_signal_emit_by_name(paragraph->gobj(), "activate-link", "mailto:ana@example.org", &handled);
    EXPECT_TRUE(handled);
    ASSERT_TRUE(runLoopUntil([&] { return model->toast.get().has_value(); }, eventWait));
    EXPECT_EQ(model->toast.get(), "Couldn't open mailto:ana@example.org");
}
