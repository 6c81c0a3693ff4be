#include <gtest/gtest.h>

#include <deque>

#include "Agent/ChatMirror.h"
#include "ChatScreen/AssistantText.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/ChatItemRow.h"
#include "ChatScreen/NoticeRow.h"
#include "ChatScreen/PermissionCard.h"
#include "ChatScreen/ToolRow.h"
#include "ChatScreen/TranscriptView.h"
#include "ChatScreen/UserBubble.h"
#include "Scenes/ChatFixtures.h"
#include "WidgetSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace lumbra::ChatFixtures;

namespace {

using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;

std::vector<std::string> shownTexts(Gtk::Widget& root) {
    std::vector<std::string> out;
    findWidget<Gtk::Label>(root, [&](Gtk::Label& label) {
        if (label.is_visible() && !label.get_text().empty()) out.push_back(label.get_text());
        return false;
    });
    return out;
}

bool shows(Gtk::Widget& root, const std::string& text) {
    for (const auto& shown : shownTexts(root))
        if (shown == text) return true;
    return false;
}

// Whether a label of `text` is drawn in its window now.
bool drawn(Gtk::Widget& root, const std::string& text) {
    return findWidget<Gtk::Label>(root, [&](Gtk::Label& label) { return label.is_drawable() && label.get_text().raw() == text; });
}

class RowViews : public ::testing::Test {
protected:
    std::vector<AgentRequest> sent;
    ChatMirror mirror{Chat{}, Project{}, [this](const AgentRequest& request) { sent.push_back(request); }};

    void SetUp() override { GtkSession::get(); }

    std::deque<ChatItem> items;  // the rows refer to their items, which stay here

    const ChatItem& keep(ChatItem value) { return items.emplace_back(std::move(value)); }
    // The transcript of `chat` in `window`, drawn and settled.
    static TranscriptView& showTranscript(Gtk::Window& window, ChatMirror& chat) {
        window.set_default_size(700, 600);
        auto* view = Gtk::make_managed<TranscriptView>(chat);
        window.set_child(*view);
        EXPECT_TRUE(present(window));
        settle();
        return *view;
    }
    Glib::RefPtr<TranscriptItem> item(ChatItem value) { return TranscriptItem::create(keep(std::move(value))); }
};

// Text from the chat reaches Pango escaped: markup characters show as themselves and
// bytes that are no UTF-8 become replacement characters.
TEST_F(RowViews, TranscriptTextNeverBecomesMarkup) {
    std::string hostile = "<b>bold?</b> & <span foreground=\"red\">x</span> \xff";
    std::string shown = "<b>bold?</b> & <span foreground=\"red\">x</span> \uFFFD";

    UserBubble bubble;
    bubble.show(hostile);
    EXPECT_EQ(shownTexts(bubble), std::vector<std::string>{shown});

    AssistantText assistant;
    assistant.show(hostile + "\n\n```\n" + hostile + "\n```");
    EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{shown, shown}));
    assistant.show("**<i>&amp;</i>**");
    EXPECT_EQ(shownTexts(assistant), std::vector<std::string>{"<i>&</i>"});

    NoticeRow notice;
    notice.show(hostile, true);
    EXPECT_EQ(shownTexts(notice), std::vector<std::string>{shown});

    ToolRow tool;
    auto call = item(toolItem("t", "Bash", JSONValue::object(O{{"command", "echo '<b>' \xff"}}), ChatTool::State::done,
                              "<i>out</i> &"));
    tool.show(call);
    call->state.expanded = true;
    tool.show(call);
    EXPECT_EQ(shownTexts(tool), (std::vector<std::string>{"Bash echo '<b>' \uFFFD", "<i>out</i> &"}));
}

// A long answer arriving at once is shown a few blocks per call, in order, the blocks
// already shown kept up to date, until the whole text stands.
TEST_F(RowViews, AssistantTextAddsAtMostTheNewBlocksItIsAllowed) {
    AssistantText assistant;
    EXPECT_FALSE(assistant.show("one\n\ntwo\n\n```\nthree\n```\n\nfour", 2));
    EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(assistant.show("one!\n\ntwo\n\n```\nthree\n```\n\nfour\n\nfive", 2));
    EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{"one!", "two", "three", "four"}));
    EXPECT_TRUE(assistant.show("one!\n\ntwo\n\n```\nthree\n```\n\nfour\n\nfive", 2));
    EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{"one!", "two", "three", "four", "five"}));
    EXPECT_TRUE(assistant.show("one", 0));
    EXPECT_EQ(shownTexts(assistant), std::vector<std::string>{"one"});
}

TEST_F(RowViews, UserBubbleShowsChipsAndStandsAtTheLeadingEdgeWithoutWords) {
    UserBubble bubble;
    bubble.show(everyRowKind()[0].as<ChatItem::User>()->text);
    EXPECT_TRUE(shows(bubble, "Make the checkout button stand out — it gets lost next to <b>Cancel</b> & the total."));
    EXPECT_TRUE(shows(bubble, "button.buy"));
    EXPECT_TRUE(shows(bubble, "Canvas · Checkout · R2"));
    EXPECT_EQ(bubble.get_halign(), Gtk::Align::FILL);

    bubble.show("<canvas-annotations count=\"1\">\nmarks\n</canvas-annotations>");
    EXPECT_EQ(shownTexts(bubble), std::vector<std::string>{"Annotations · 1 mark sent from the canvas"});
    EXPECT_EQ(bubble.get_halign(), Gtk::Align::START);

    bubble.show("   \n ");
    EXPECT_TRUE(shownTexts(bubble).empty());
}

TEST_F(RowViews, ToolRowOpensOnClickAndKeepsItsStateWhenRebound) {
    auto call = item(toolItem("t", "Bash", JSONValue::object(O{{"command", "make"}}), ChatTool::State::running));
    ToolRow row;
    row.show(call);
    auto* header = findWidget<Gtk::Button>(row);
    ASSERT_TRUE(header);
    emitClicked(*header);  // no result yet: the flag flips, nothing more shows
    EXPECT_TRUE(call->state.expanded);
    EXPECT_EQ(shownTexts(row), std::vector<std::string>{"Bash make"});

    call->update(keep(toolItem("t", "Bash", JSONValue::object(O{{"command", "make"}}), ChatTool::State::done, "built")));
    ToolRow recycled;  // another row widget bound to the same item later
    recycled.show(call);
    EXPECT_EQ(shownTexts(recycled), (std::vector<std::string>{"Bash make", "built"}));
}

TEST_F(RowViews, PermissionRowsByStateAndKind) {
    auto bash = JSONValue::object(O{{"command", "ls -la"}});
    struct Case {
        ChatItem item;
        std::vector<std::string> buttons;
        std::vector<std::string> texts;
    };
    for (const auto& c : std::vector<Case>{
             {permissionItem("p", "Bash", bash, ChatPermission::State::pending, "List files"), {"Allow", "Deny…"},
              {"Bash List files?", "ls -la", "Allow", "Deny…"}},
             {permissionItem("p", "Bash", bash, ChatPermission::State::allowed), {}, {}},
             {permissionItem("p", "Bash", bash, ChatPermission::State::denied), {}, {"Denied: Bash ls -la"}},
             {permissionItem("p", "ExitPlanMode", JSONValue::object(O{{"plan", "Ship"}})),
              {"Approve and build", "Keep planning…"},
              {"Plan ready", "Ship", "The plan is open in the toolbox, where you can edit it before approving.",
               "Approve and build", "Keep planning…"}},
             {permissionItem("p", "AskUserQuestion", JSONValue::object(O{})), {"Answer"}, {"Answer"}},
         }) {
        PermissionCard card(mirror);
        card.show(item(c.item));
        std::vector<std::string> buttons;
        findWidget<CardButton>(card, [&](CardButton& b) {
            buttons.push_back(b.get_label());
            return false;
        });
        EXPECT_EQ(buttons, c.buttons) << c.item.id();
        EXPECT_EQ(shownTexts(card), c.texts);
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(RowViews, DenyingShowsTheReasonFieldAndSendsTheTrimmedReason) {
    auto asked = item(permissionItem("p", "Bash", JSONValue::object(O{{"command", "ls"}})));
    PermissionCard card(mirror);
    card.show(asked);
    emitClicked(*findWidget<CardButton>(card, [](CardButton& b) { return b.get_label() == "Deny…"; }));
    EXPECT_TRUE(asked->state.denying);
    auto* field = findWidget<Gtk::Entry>(card);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->get_placeholder_text(), "Tell Claude what to do instead");
    field->set_text(" \n ");
    g_signal_emit_by_name(field->gobj(), "activate");
    g_signal_emit_by_name(field->gobj(), "activate");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(encodeLine(sent[0]), encodeLine(AgentRequest{AgentRequest::Answer{
                                       "", "p", ClaudePermissionDecision::deny("The person said no.", false)}}));
    EXPECT_FALSE(field->get_parent()->is_sensitive());
}

TEST_F(RowViews, APlanOfTwoHundredLinesScrollsInsideItsCard) {
    Gtk::Window window;
    window.set_default_size(800, 900);
    PermissionCard* card = Gtk::make_managed<PermissionCard>(mirror);
    card->show(item(permissionItem("p", "ExitPlanMode", JSONValue::object(O{{"plan", planText(200)}}))));
    card->set_valign(Gtk::Align::START);
    window.set_child(*card);
    ASSERT_TRUE(present(window));
    auto* box = findWidget<Gtk::ScrolledWindow>(*card);
    ASSERT_TRUE(box);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(box->gobj()), GTK_WIDGET(box->gobj()), &bounds));
    EXPECT_EQ(box->get_height(), 140);
    EXPECT_EQ(bounds.size.height, 160);  // with 10 of padding above and below
    EXPECT_LT(card->get_height(), 400);
}

TEST_F(RowViews, TranscriptModelKeepsEachItemsObjectWhileItsIdStays) {
    TranscriptModel model;
    auto items = everyRowKind();
    ChatLog log(items, std::nullopt, 3);  // the rows read their items here
    model.sync(log);
    ASSERT_EQ(model.store()->get_n_items(), items.size());
    auto tool = model.store()->get_item(4);
    tool->state.expanded = true;
    guint changes = 0;
    tool->signalChanged.connect([&] { ++changes; });

    // The running tool finishes, a notice is added and a pending card is withdrawn.
    items[4] = toolItem("tool-3", "mcp__lumbra__browser_open", JSONValue(), ChatTool::State::done, "Opened.");
    items.erase(items.begin() + 5);
    items.push_back(noticeItem("notice-9", "New", false));
    log = ChatLog(items, std::nullopt, 4);
    model.sync(log);
    ASSERT_EQ(model.store()->get_n_items(), items.size());
    EXPECT_EQ(model.store()->get_item(4), tool);
    EXPECT_TRUE(tool->state.expanded);
    EXPECT_EQ(changes, 1u);
    for (guint i = 0; i < items.size(); ++i) EXPECT_EQ(model.store()->get_item(i)->item(), items[i]);

    log = ChatLog();
    model.sync(log);
    EXPECT_EQ(model.store()->get_n_items(), 0u);
}

// A megabyte message of one paragraph, or of many lines: no label holds more than a
// piece of it, only the pieces near the view are made, the pieces stand together as one
// bubble, and its words wrap inside the column.
TEST_F(RowViews, ALongMessageShowsInPiecesLaidOutNearTheViewAndWraps) {
    for (bool paragraph : {true, false}) {
        std::string text;
        for (int i = 0; text.size() < (std::size_t{1} << 20); ++i)
            text += paragraph ? "word" + std::to_string(i) + " " : "line " + std::to_string(i) + "\n";
        text.pop_back();  // a message is shown trimmed
        ChatMirror chat(Chat{}, Project{}, [](const AgentRequest&) {});
        chat.load(ChatState{}, ChatLog({userItem("u-0", "Before"), userItem("u-1", text)}, std::nullopt, 0));
        Gtk::Window window;
        auto* view = &showTranscript(window, chat);
        EXPECT_GT(view->model().store()->get_n_items(), 200u);
        EXPECT_LT(view->list().rowsMade(), 20u);

        std::vector<Gtk::Label*> bubbles;
        findWidget<Gtk::Label>(*view, [&](Gtk::Label& label) {
            EXPECT_LE(label.get_text().bytes(), UserBubble::pieceBytes);
            if (label.has_css_class("user-bubble") && label.is_drawable()) bubbles.push_back(&label);
            return false;
        });
        ASSERT_FALSE(bubbles.empty());
        if (paragraph) {
            EXPECT_GE(bubbles.size(), 2u) << "the view's height shows more than one piece";
        }
        std::sort(bubbles.begin(), bubbles.end(), [&](Gtk::Label* a, Gtk::Label* b) {
            return boundsIn(*a, *view).origin.y < boundsIn(*b, *view).origin.y;
        });
        for (std::size_t i = 0; i < bubbles.size(); ++i) {
            auto bounds = boundsIn(*bubbles[i], *view);
            EXPECT_LE(bounds.origin.x + bounds.size.width, float(view->get_width()));
            EXPECT_GT(pango_layout_get_line_count(bubbles[i]->get_layout()->gobj()), 1);
            if (i > 0) {
                auto above = boundsIn(*bubbles[i - 1], *view);
                EXPECT_FLOAT_EQ(bounds.origin.y, above.origin.y + above.size.height) << "pieces join";
                EXPECT_FLOAT_EQ(bounds.origin.x, above.origin.x);
            }
        }
        EXPECT_TRUE(std::string_view(text).ends_with(bubbles.back()->get_text().raw())) << "the view shows the end";

        // At the top the message starts where the words start.
        view->get_vadjustment()->set_value(0);
        settle();
        EXPECT_TRUE(drawn(*view, "Before"));
        EXPECT_TRUE(findWidget<Gtk::Label>(*view, [&](Gtk::Label& label) {
            return label.is_drawable() && label.get_text().raw().starts_with(paragraph ? "word0 word1 " : "line 0\nline 1\n");
        }));
        EXPECT_LT(view->list().rowsBound(), 20u);
    }
}

TEST_F(RowViews, ALongTranscriptOpensAtItsEndAndMakesRowsOnlyNearTheView) {
    std::vector<ChatItem> items;
    for (int i = 0; i < 3000; ++i) {
        std::string n = std::to_string(i);
        items.push_back(i % 2 ? assistantItem("a-" + n, "Answer " + n + "\n\nwith **two** paragraphs.")
                              : userItem("u-" + n, "Question " + n));
    }
    mirror.load(ChatState{}, ChatLog(items, std::nullopt, 0));
    Gtk::Window window;
    auto* view = &showTranscript(window, mirror);
    auto& list = view->list();
    auto adjustment = view->get_vadjustment();
    EXPECT_TRUE(drawn(*view, "Answer 2999"));
    EXPECT_NEAR(adjustment->get_value() + adjustment->get_page_size(), adjustment->get_upper(), 1);
    EXPECT_LT(list.rowsMade(), 40u);

    // Scrolled to the top, rows are handed on rather than made.
    adjustment->set_value(0);
    settle();
    EXPECT_TRUE(drawn(*view, "Question 0"));
    EXPECT_FALSE(drawn(*view, "Answer 2999"));
    EXPECT_FALSE(list.followsEnd());
    EXPECT_LT(list.rowsMade(), 60u);
    EXPECT_LT(list.rowsBound(), 40u);

    // A new item while the person reads the top leaves the view where it is; once the
    // view is back at the end it follows the end again.
    mirror.apply(ChatUpdate{ChatOp{ChatOp::Notice{"Later notice", false}}});
    settle();
    EXPECT_EQ(adjustment->get_value(), 0);
    EXPECT_TRUE(drawn(*view, "Question 0"));
    list.scrollToEnd();
    settle();
    mirror.apply(ChatUpdate{ChatOp{ChatOp::Notice{"Last notice", false}}});
    settle();
    EXPECT_TRUE(drawn(*view, "Last notice"));
    EXPECT_NEAR(adjustment->get_value() + adjustment->get_page_size(), adjustment->get_upper(), 1);
}

}  // namespace
