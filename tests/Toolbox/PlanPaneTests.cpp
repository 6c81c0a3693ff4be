#include <gtest/gtest.h>

#include "App/ModelFixture.h"  // before the X11 headers of the display helpers
#include "Toolbox/PageSupport.h"

#include "Chat/CanvasFiles.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/ChatView.h"
#include "ChatScreen/Composer.h"
#include "Chat/ChatLog.h"
#include "Chat/ClaudeEvent.h"
#include "Styles/AppearanceScope.h"
#include "Support/JSONValue.h"
#include "Toolbox/ModelOnScreen.h"
#include "Toolbox/PlanPane.h"
#include "Toolbox/Toolbox.h"
#include "Toolbox/ToolboxColumn.h"
#include "common/AgentProgram.h"
#include "common/FakeClaude.h"
#include "common/Frames.h"
#include "common/HungFolder.h"
#include "common/MainLoopWatch.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

using namespace std::chrono_literals;
constexpr auto pageWait = test::eventWait;

TEST(PlanPaneRules, HeaderTexts) {
    std::filesystem::path file = "/work/shop/.lumbra/plans/fix-login.md";
    EXPECT_EQ(PlanPane::title("## Plan: Add login\n", file), "Add login");
    EXPECT_EQ(PlanPane::title("no heading", file), "fix-login");
    EXPECT_EQ(PlanPane::title("", file), "fix-login");
    EXPECT_EQ(PlanPane::modeIcon(false), Iconoir::code);
    EXPECT_EQ(std::string(PlanPane::modeHelp(false)), "Edit the Markdown");
    EXPECT_EQ(PlanPane::modeIcon(true), Iconoir::page);
    EXPECT_EQ(std::string(PlanPane::modeHelp(true)), "Show as a document");
    EXPECT_EQ(PlanPane::keepPlanningMessage(file),
              "Keep planning. The plan may have been edited in /work/shop/.lumbra/plans/fix-login.md: read it again, "
              "then revise it.");
}

// The chat card's "Approve and build" under `root`, once it is drawn and live.
CardButton* cardApprove(Gtk::Widget& root) {
    CardButton* button = nullptr;
    test::runLoopUntil([&] {
        button = test::findWidget<CardButton>(root, [](CardButton& b) {
            return b.get_label().raw() == "Approve and build" && b.is_drawable() && b.is_sensitive();
        });
        return button != nullptr;
    }, pageWait);
    return button;
}

// A plan pane of a project's plan, alone in a window, polling every 20 ms.
class PlanPaneOnScreen : public test::ModelOnScreen {
protected:
    // Set before the model is made: a design waits for its canvas folder's listing, which
    // comes, however slow the machine.
    test::ScopedEnv outboxWait{ChatOutbox::waitVariable, "600000"};
    Project shop;
    std::filesystem::path file;
    PlanPane* pane = nullptr;
    PlanEditorPage* editor = nullptr;

    // Returns once the pane has read the file.
    void show(const std::string& text, PlanPane::Timing timing = PlanPane::Timing{20ms}) {
        openPlan(text);
        ASSERT_NO_FATAL_FAILURE(showPane(timing));
        ASSERT_TRUE(test::runLoopUntil([&] { return pane->looks() > 0; }, pageWait));
    }
    // The shop's plan holding `text`, or none when the plans folder is a file, which
    // takes no plan; its tab open.
    void openPlan(const std::optional<std::string>& text) {
        shop = addRepository("shop");
        file = ProjectFolder(shop.path).plans() / "checkout.md";
        test::writeFile(text ? file : file.parent_path(), text.value_or("a file, not a folder"));
        auto& toolbox = model->toolbox(shop);
        toolbox.open(ToolboxTab::plan("checkout.md"));
        editor = &toolbox.planEditor("checkout.md");
    }
    // Its pane in a window, to the right of `beside` when given, as beside the chat.
    void showPane(PlanPane::Timing timing, Gtk::Widget* beside = nullptr) {
        window = new Gtk::Window();
        window->set_default_size(beside ? 1400 : 800, beside ? 800 : 600);
        AppearanceScope::set(*window, ColorScheme::light);
        pane = Gtk::make_managed<PlanPane>(*model, file, editor->shared_from_this(), timing);
        auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        for (auto* column : {beside, static_cast<Gtk::Widget*>(pane)}) {
            if (!column) continue;
            column->set_hexpand(true);
            columns->append(*column);
        }
        window->set_child(*columns);
        ASSERT_TRUE(test::present(*window));
    }
    std::string page(const std::string& script) { return test::evaluate(editor->page(), script).value_or("(failed)"); }
    bool pageShows(const std::string& script, const std::string& json) {
        std::string last;
        if (test::runLoopUntil([&] { return (last = page(script)) == json; }, pageWait)) return true;
        ADD_FAILURE() << script << " gave " << last;
        return false;
    }
    // Claude Code asks to leave plan mode with this plan in a new chat: the agent reports
    // the chat asking; then that it was answered.
    Chat chat;
    std::shared_ptr<ChatMirror> mirror;
    // With `unsaved`, the agent said it couldn't write the plan to its file.
    void askToLeavePlanMode(bool unsaved = false) {
        model->newChat();
        chat = *model->selectedChat();
        ClaudePermissionRequest request{"perm-1", "ExitPlanMode", JSONValue::object({{"plan", "# Plan: Checkout\n"}}),
                                        std::nullopt, std::nullopt};
        mirror = model->agent().mirror(chat, shop);
        ChatLog log;
        if (unsaved) log.apply(ChatOp{ChatOp::Notice{"The plan couldn't be saved.", true, "perm-1"}});
        log.apply(ClaudeEvent{ClaudeEvent::Permission{request}});
        mirror->load(ChatState{chat, true, true, std::nullopt}, log);
        model->agent().statuses.change([&](auto& all) { all[chat.id] = ChatStatus::asking; });
    }
    void answered() {
        mirror->load(ChatState{chat, true, false, std::nullopt}, ChatLog{});
        model->agent().statuses.change([&](auto& all) { all[chat.id] = ChatStatus::idle; });
    }
    // The answers sent to the agent.
    std::vector<AgentRequest::Answer> answers() {
        std::vector<AgentRequest::Answer> out;
        for (const auto& sent : model->agent().queued())
            if (const auto* answer = sent.as<AgentRequest::Answer>()) out.push_back(*answer);
        return out;
    }
    // The design requests sent to the chat.
    std::vector<std::string> designed() {
        std::vector<std::string> out;
        for (const auto& sent : model->agent().queued())
            if (const auto* send = sent.as<AgentRequest::Send>())
                if (send->text.starts_with("Design the plan in " + file.string())) out.push_back(send->text);
        return out;
    }
    // The plan, saved or with no plans folder to hold it, asked about in a chat shown
    // beside its pane, whose approvals wait `settle` at most for the page.
    ChatView* chatView = nullptr;
    void showBesideTheChat(bool saved, std::chrono::milliseconds settle) {
        openPlan(saved ? std::optional<std::string>("# Plan: Checkout\n") : std::nullopt);
        askToLeavePlanMode();
        chatView = Gtk::make_managed<ChatView>(*model, mirror);
        showPane(PlanPane::Timing{20ms, settle}, chatView);
    }
    // The Markdown shown, and the keyboard in it.
    bool typeInThePage() {
        if (!test::nextFrame(GTK_WIDGET(window->gobj()), 2) || !test::click(pane->modeButton()) ||
            !pageShows("document.activeElement?.id ?? null", "\"source\""))
            return false;
        auto* page = Glib::wrap(GTK_WIDGET(editor->page()));
        return test::click(*page) && test::runLoopUntil([&] { return window->get_focus() == page; });
    }
    // The approval given to the agent first, and its plan.
    std::optional<std::string> approvedPlan(std::chrono::milliseconds wait) {
        if (!test::runLoopUntil([&] { return !answers().empty(); }, wait)) return std::nullopt;
        auto sent = answers();
        const auto* allowed = sent[0].decision.as<ClaudePermissionDecision::Allow>();
        return allowed && allowed->input ? (*allowed->input)["plan"].string() : std::nullopt;
    }
    // The file is looked at and written off the main loop: a round of the poll that
    // began after the call has answered; the pane's edits are written.
    void looked() {
        auto looks = pane->looks();
        pane->poll();
        ASSERT_TRUE(test::runLoopUntil([&] { return pane->looks() >= looks + 2; }, pageWait));
    }
    void saved() { ASSERT_TRUE(test::runLoopUntil([&] { return !pane->writing(); }, pageWait)); }
    // The file's time set apart from any earlier one, as another writer's would be.
    void writeOnDisk(const std::string& text) {
        auto before = std::filesystem::last_write_time(file);
        test::writeFile(file, text);
        std::filesystem::last_write_time(file, before + 1s);
    }
};

TEST_F(PlanPaneOnScreen, TheFileAndThePageKeepInStep) {
    show("# Plan: Checkout\n\nPay with one click.\n");
    EXPECT_EQ(pane->titleLabel().get_text().raw(), "Checkout");
    EXPECT_TRUE(pageShows("document.querySelector('#document h1')?.textContent ?? null", "\"Plan: Checkout\""));
    EXPECT_TRUE(pageShows("document.documentElement.dataset.scheme", "\"light\""));

    // A change on disk: the title and the page follow.
    writeOnDisk("# Plan: Returns\n\nPrint a label.\n");
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->titleLabel().get_text().raw() == "Returns"; }, pageWait));
    EXPECT_TRUE(pageShows("document.querySelector('#document h1').textContent", "\"Plan: Returns\""));

    // The Markdown: the mode button flips it, typing writes the file once and the next
    // poll does not read the pane's own write back.
    test::emitClicked(pane->modeButton());
    EXPECT_EQ(pane->modeButton().get_tooltip_text().raw(), "Show as a document");
    EXPECT_TRUE(pageShows("document.body.dataset.mode", "\"markdown\""));
    auto reads = pane->reads();
    page(R"(const field = document.getElementById('source'); field.value += '- [ ] Ship\n';
            field.dispatchEvent(new InputEvent('input', {inputType: 'insertText'})); 1)");
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text().ends_with("- [ ] Ship\n"); }, pageWait));
    saved();
    EXPECT_EQ(test::readFile(file), "# Plan: Returns\n\nPrint a label.\n- [ ] Ship\n");
    looked();
    EXPECT_EQ(pane->reads(), reads);

    // A page that loads again is told the theme and the plan again.
    AppearanceScope::set(*window, ColorScheme::dark);
    EXPECT_TRUE(pageShows("document.documentElement.dataset.scheme", "\"dark\""));
    webkit_web_view_reload(editor->page());
    ASSERT_TRUE(test::runLoopUntil([&] { return editor->bridge().readyCount.get() == 2; }, pageWait));
    EXPECT_TRUE(pageShows("document.getElementById('source').value", JSONValue(pane->text()).compact()));
    EXPECT_TRUE(pageShows("document.documentElement.dataset.scheme", "\"dark\""));
}

TEST_F(PlanPaneOnScreen, BadFilesAreNotTakenInAndAFailedWriteSaysSo) {
    show("# Plan: Checkout\n");
    ASSERT_EQ(pane->text(), "# Plan: Checkout\n");

    // Text that is no UTF-8 is refused, and that version is not read again.
    writeOnDisk("# Plan: \xff\xfe broken\n");
    auto reads = pane->reads();
    looked();
    EXPECT_EQ(pane->reads(), reads + 1);
    EXPECT_EQ(pane->text(), "# Plan: Checkout\n");
    looked();
    EXPECT_EQ(pane->reads(), reads + 1);
    // A FIFO in its place is never waited on.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    looked();
    EXPECT_EQ(pane->text(), "# Plan: Checkout\n");

    // A write that fails keeps the edit and says so until one succeeds.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(pane->notSavedLabel().get_visible());
    pane->save("# Plan: Edited\n");
    EXPECT_EQ(pane->text(), "# Plan: Edited\n");
    EXPECT_EQ(pane->titleLabel().get_text().raw(), "Edited");
    saved();
    EXPECT_TRUE(pane->notSavedLabel().get_visible());
    EXPECT_EQ(pane->notSavedLabel().get_text().raw(), "Not saved");
    EXPECT_FALSE(pane->notSavedLabel().get_tooltip_text().raw().empty());
    std::filesystem::remove(file);
    pane->save("# Plan: Edited again\n");
    saved();
    EXPECT_FALSE(pane->notSavedLabel().get_visible());
    EXPECT_EQ(test::readFile(file), "# Plan: Edited again\n");
}

// The project's folder doesn't answer (a network mount gone away) while its plan's tab
// shows: the window goes on, the tab says it waits, edits made meanwhile say they aren't
// saved, and once the folder answers the plan shows and the last edit is written.
TEST_F(PlanPaneOnScreen, AFolderThatDoesntAnswerHoldsBackOnlyItsTab) {
    shop = addRepository("shop");
    file = ProjectFolder(shop.path).plans() / "checkout.md";
    test::TempDir scratch;
    test::HungFolder hung(file.parent_path(), scratch.path());
    test::writeFile(hung.source() / "checkout.md", "# Plan: Checkout\n");
    auto& toolbox = model->toolbox(shop);
    toolbox.open(ToolboxTab::plan("checkout.md"));
    editor = &toolbox.planEditor("checkout.md");

    test::MainLoopWatch loop([&] { hung.release(); });
    showPane(PlanPane::Timing{20ms});
    auto says = [&](const std::string& text) {
        return test::findWidget<Gtk::Label>(*pane, [&](Gtk::Label& label) {
                   return label.get_text().raw() == text && label.is_drawable();
               }) != nullptr;
    };
    ASSERT_TRUE(test::runLoopUntil([&] { return says("Waiting for the project folder") || loop.heldUp(); }, pageWait));
    ASSERT_FALSE(loop.heldUp()) << "the main loop waited for the folder";
    EXPECT_TRUE(says("checkout.md \u00b7 the folder isn't answering"));

    // Edits made meanwhile: the last one is kept, and none is said to be saved.
    pane->save("# Plan: Checkout\n\nPay by card.\n");
    pane->save("# Plan: Checkout\n\nPay by card or cash.\n");
    EXPECT_TRUE(test::runLoopUntil([&] { return pane->notSavedLabel().get_visible(); }, pageWait));
    EXPECT_EQ(pane->notSavedLabel().get_tooltip_text().raw(), PlanPane::unwrittenHelp(file));
    EXPECT_EQ(test::readFile(hung.source() / "checkout.md"), "# Plan: Checkout\n");
    EXPECT_FALSE(loop.heldUp());

    hung.release();
    ASSERT_TRUE(test::runLoopUntil([&] { return !pane->writing() && !pane->folderStalled.get(); }, pageWait));
    EXPECT_EQ(test::readFile(hung.source() / "checkout.md"), "# Plan: Checkout\n\nPay by card or cash.\n");
    EXPECT_EQ(pane->text(), "# Plan: Checkout\n\nPay by card or cash.\n");
    EXPECT_FALSE(pane->notSavedLabel().get_visible());
    EXPECT_FALSE(says("Waiting for the project folder"));
    EXPECT_TRUE(says("checkout.md"));
}

// A plan that turns out to be a link, or to lie in a linked folder, is neither shown
// (nor so handed to "Design") nor written through.
TEST_F(PlanPaneOnScreen, LinksAreNeitherReadNorWrittenThrough) {
    show("# Plan: Checkout\n");
    ASSERT_EQ(pane->text(), "# Plan: Checkout\n");
    test::TempDir elsewhere;
    test::writeFile(elsewhere / "credentials", "# Plan: token=abc\n");
    std::filesystem::remove(file);
    std::filesystem::create_symlink(elsewhere / "credentials", file);
    looked();
    EXPECT_EQ(pane->text(), "# Plan: Checkout\n");

    auto plans = file.parent_path();
    test::writeFile(elsewhere / "plans/checkout.md", "# Plan: Theirs\n");
    std::filesystem::remove_all(plans);
    std::filesystem::create_directory_symlink(elsewhere / "plans", plans);
    looked();
    EXPECT_EQ(pane->text(), "# Plan: Checkout\n");
    pane->save("# Plan: Edited\n");
    saved();
    EXPECT_TRUE(pane->notSavedLabel().get_visible());
    EXPECT_EQ(test::readFile(elsewhere / "plans/checkout.md"), "# Plan: Theirs\n");
    EXPECT_EQ(test::readFile(elsewhere / "credentials"), "# Plan: token=abc\n");
}

TEST_F(PlanPaneOnScreen, AWaitingRequestIsAnsweredFromTheHeader) {
    show("# Plan: Checkout\n");
    EXPECT_TRUE(pane->designButton().get_visible());
    EXPECT_FALSE(pane->approveButton().get_visible());

    askToLeavePlanMode();
    EXPECT_FALSE(pane->designButton().get_visible());
    ASSERT_TRUE(pane->keepPlanningButton().get_visible());
    ASSERT_TRUE(pane->approveButton().get_visible());

    auto answers = [&] {
        std::vector<AgentRequest::Answer> out;
        for (const auto& sent : model->agent().queued())
            if (const auto* answer = sent.as<AgentRequest::Answer>()) out.push_back(*answer);
        return out;
    };
    test::emitClicked(pane->keepPlanningButton());
    test::emitClicked(pane->approveButton());
    ASSERT_TRUE(test::runLoopUntil([&] { return answers().size() == 2; }, pageWait));
    auto given = answers();
    EXPECT_EQ(given[0].requestID, "perm-1");
    EXPECT_EQ(given[0].decision, ClaudePermissionDecision::deny(PlanPane::keepPlanningMessage(file), false));
    // The approval carries the plan as the tab shows it.
    EXPECT_EQ(given[1].decision, ClaudePermissionDecision::allow(JSONValue::object({{"plan", "# Plan: Checkout\n"}})));

    // Answered: the log no longer holds it, and the header offers Design again.
    answered();
    EXPECT_TRUE(pane->designButton().get_visible());
    EXPECT_FALSE(pane->approveButton().get_visible());
}

// The plan folder can't take the plan: a file stands where the folder should, which
// stops root too. The pane shows the plan as Claude Code asks to approve it, not an empty
// one, says it isn't saved, and its Approve sends the plan as shown, with the edit typed
// since.
TEST_F(PlanPaneOnScreen, APlanTheFolderCantTakeIsShownAndApprovedAsShown) {
    show("");
    auto plans = file.parent_path();
    std::filesystem::remove_all(plans);
    test::writeFile(plans, "a file, not a folder");
    askToLeavePlanMode();
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text() == "# Plan: Checkout\n"; }, pageWait));
    EXPECT_EQ(pane->titleLabel().get_text().raw(), "Checkout");
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->notSavedLabel().get_visible(); }, pageWait));
    EXPECT_EQ(pane->notSavedLabel().get_tooltip_text().raw(), PlanPane::unreadHelp(file));
    EXPECT_TRUE(pageShows("document.querySelector('#document h1')?.textContent ?? null", "\"Plan: Checkout\""));

    // An edit typed in the page can't be saved either: Approve gives the plan with it.
    test::emitClicked(pane->modeButton());
    EXPECT_TRUE(pageShows("document.body.dataset.mode", "\"markdown\""));
    page(R"(const field = document.getElementById('source'); field.value += '- [ ] Ship\n';
            field.dispatchEvent(new InputEvent('input', {inputType: 'insertText'})); 1)");
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text().ends_with("- [ ] Ship\n"); }, pageWait));
    saved();
    EXPECT_TRUE(pane->saveError());
    ASSERT_TRUE(test::click(pane->approveButton()));
    ASSERT_TRUE(test::runLoopUntil([&] { return !answers().empty(); }, pageWait));
    EXPECT_EQ(answers()[0].decision, ClaudePermissionDecision::allow(JSONValue::object(
                                         {{"plan", "# Plan: Checkout\n- [ ] Ship\n"}})));
}

// The file holds an older plan and the edit can't replace it: Approve gives the edit,
// never the file's plan.
TEST_F(PlanPaneOnScreen, AnEditThatCantBeSavedIsApprovedAsShown) {
    show("# Plan: Checkout\n");
    askToLeavePlanMode();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    pane->save("# Plan: Checkout\n\nPay by card.\n");
    saved();
    ASSERT_TRUE(pane->notSavedLabel().get_visible());
    ASSERT_TRUE(test::click(pane->approveButton()));
    ASSERT_TRUE(test::runLoopUntil([&] { return !answers().empty(); }, pageWait));
    EXPECT_EQ(answers()[0].decision, ClaudePermissionDecision::allow(JSONValue::object(
                                         {{"plan", "# Plan: Checkout\n\nPay by card.\n"}})));
}

// A plan the agent couldn't save shows as Claude wrote it until the file changes or an
// edit is saved; from then on the file's plan is what Approve gives.
TEST_F(PlanPaneOnScreen, AnUnsavedPlanGivesWayToTheFilesChange) {
    show("# Plan: Old\n");
    askToLeavePlanMode(true);
    EXPECT_EQ(pane->text(), "# Plan: Checkout\n");
    EXPECT_TRUE(pane->notSavedLabel().get_visible());
    EXPECT_EQ(pane->notSavedLabel().get_tooltip_text().raw(), PlanPane::unsavedHelp(file));
    looked();
    EXPECT_EQ(pane->text(), "# Plan: Checkout\n");

    writeOnDisk("# Plan: Theirs\n");
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text() == "# Plan: Theirs\n"; }, pageWait));
    EXPECT_FALSE(pane->notSavedLabel().get_visible());
    // The same request is taken in once: the file's plan stays.
    model->agent().statuses.change([&](auto& all) { all[chat.id] = ChatStatus::working; });
    EXPECT_EQ(pane->text(), "# Plan: Theirs\n");
    test::emitClicked(pane->approveButton());
    ASSERT_TRUE(test::runLoopUntil([&] { return answers().size() == 1; }, pageWait));
    EXPECT_EQ(answers()[0].decision, ClaudePermissionDecision::allow(JSONValue::object({{"plan", "# Plan: Theirs\n"}})));
}

TEST_F(PlanPaneOnScreen, AnUnsavedPlanGivesWayToASavedEdit) {
    show("# Plan: Old\n");
    askToLeavePlanMode(true);
    ASSERT_TRUE(pane->notSavedLabel().get_visible());
    pane->save("# Plan: Checkout\n\nPay by card.\n");
    saved();
    EXPECT_FALSE(pane->notSavedLabel().get_visible());
    EXPECT_EQ(test::readFile(file), "# Plan: Checkout\n\nPay by card.\n");
    test::emitClicked(pane->approveButton());
    ASSERT_TRUE(test::runLoopUntil([&] { return answers().size() == 1; }, pageWait));
    EXPECT_EQ(answers()[0].decision,
              ClaudePermissionDecision::allow(JSONValue::object({{"plan", "# Plan: Checkout\n\nPay by card.\n"}})));
}

// Approve pressed by keys: the button goes with the request, and the keyboard goes to the
// plan's page, whose frame shows its ring, as when Tab reaches the page, even when GTK's
// ring from the Tab that reached the button has gone (the person paused): the keyboard
// moves once the agent has answered, long after GTK looked for a move.
TEST_F(PlanPaneOnScreen, ApprovingByKeysHandsTheKeyboardToThePageWithItsRing) {
    show("# Plan: Checkout\n");
    askToLeavePlanMode();
    ASSERT_TRUE(pane->approveButton().get_visible());
    window->unset_focus();
    ASSERT_TRUE(test::tabTo(pane->approveButton()));
    // The person pauses: GTK's ring from the Tab goes.
    ASSERT_TRUE(test::runLoopUntil([&] { return !window->get_focus_visible(); }));
    test::RingWatch ring(*window, test::pageRing(editor->page()));
    ASSERT_TRUE(test::pressKeys("Return"));
    // The agent answers: the request is gone, and so is the button.
    ASSERT_TRUE(test::runLoopUntil([&] {
        for (const auto& sent : model->agent().queued())
            if (sent.as<AgentRequest::Answer>()) return true;
        return false;
    }));
    answered();
    EXPECT_FALSE(pane->approveButton().get_visible());
    ASSERT_TRUE(test::runLoopUntil([&] { return window->get_focus() == Glib::wrap(GTK_WIDGET(editor->page())); }));
    EXPECT_TRUE(ring.waitSeen());
}

// Keys typed into the plan's Markdown reach the page one after another, behind the app's
// back, and the page's reports of their edits come later still. An approval that comes
// right after them, before the app has heard of the last ones, still gives every key:
// xdotool types and approves in one go while the test's loop waits, so GTK takes the keys
// and the approving click or Ctrl+Return in one batch, as when the app was busy while the
// person typed. Each way of approving, with a plan that is saved and with one that can't
// be (the plan folder is a file); a saved plan's file ends with what was approved.
enum class Approval { tab, card, ctrlReturnInThePage, ctrlReturnElsewhere };
struct TypedApprovalRow {
    const char* name;
    Approval by;
    bool saved;
};

void PrintTo(const TypedApprovalRow& row, std::ostream* out) { *out << row.name; }

class TypedApprovalOnScreen : public PlanPaneOnScreen, public ::testing::WithParamInterface<TypedApprovalRow> {};

TEST_P(TypedApprovalOnScreen, AnApprovalRightAfterTypingGivesEveryKey) {
    const auto& row = GetParam();
    // The page is never given up on here: an approval that waited it out would carry
    // every key too.
    showBesideTheChat(row.saved, test::longGrace);
    ASSERT_TRUE(pane->approveButton().get_visible());
    auto* card = cardApprove(*window);
    ASSERT_TRUE(card);
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->notSavedLabel().get_visible() == !row.saved; }, pageWait));
    ASSERT_TRUE(typeInThePage());
    ASSERT_TRUE(test::pressKeys("ctrl+End"));

    std::vector<std::string> batch = {"type", "--delay", "20", "--args", "1", "3. PERSON-EDIT"};
    auto clickOn = [&](Gtk::Widget& widget) {
        auto to = test::pointerTo(widget);
        batch.insert(batch.end(), to.begin(), to.end());
        batch.insert(batch.end(), {"click", "1"});
    };
    switch (row.by) {
        case Approval::tab: clickOn(pane->approveButton()); break;
        case Approval::card: clickOn(*card); break;
        case Approval::ctrlReturnInThePage: break;
        case Approval::ctrlReturnElsewhere: clickOn(test::findWidget<Composer>(*chatView)->field()); break;
    }
    if (row.by == Approval::ctrlReturnInThePage || row.by == Approval::ctrlReturnElsewhere)
        batch.insert(batch.end(), {"key", "ctrl+Return"});
    ASSERT_TRUE(test::xdotool(batch));

    const std::string edited = "# Plan: Checkout\n3. PERSON-EDIT";
    ASSERT_TRUE(test::runLoopUntil([&] { return !answers().empty(); }, pageWait));
    auto sent = answers();
    const auto* allowed = sent[0].decision.as<ClaudePermissionDecision::Allow>();
    ASSERT_TRUE(allowed && allowed->input);
    EXPECT_EQ((*allowed->input)["plan"].string(), edited);
    EXPECT_TRUE(pageShows("document.getElementById('source').value", JSONValue(edited).compact()));
    EXPECT_EQ(pane->text(), edited);
    saved();
    if (row.saved) {
        EXPECT_EQ(test::readFile(file), edited);
    } else {
        EXPECT_TRUE(pane->saveError());
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, TypedApprovalOnScreen,
    ::testing::Values(TypedApprovalRow{"TabSaved", Approval::tab, true},
                      TypedApprovalRow{"TabUnsaved", Approval::tab, false},
                      TypedApprovalRow{"CardSaved", Approval::card, true},
                      TypedApprovalRow{"CardUnsaved", Approval::card, false},
                      TypedApprovalRow{"CtrlReturnInThePageSaved", Approval::ctrlReturnInThePage, true},
                      TypedApprovalRow{"CtrlReturnInThePageUnsaved", Approval::ctrlReturnInThePage, false},
                      TypedApprovalRow{"CtrlReturnElsewhereSaved", Approval::ctrlReturnElsewhere, true},
                      TypedApprovalRow{"CtrlReturnElsewhereUnsaved", Approval::ctrlReturnElsewhere, false}),
    [](const ::testing::TestParamInfo<TypedApprovalRow>& info) { return std::string(info.param.name); });

// A person types as people do: capitals, Ctrl+End, a paste, Ctrl+Z and a paste again,
// Escape and F2, lower case. WebKit hands the keys the page doesn't use (Shift
// and Ctrl alone, Escape, F2) back to the window, which passes them down once more. The
// person pauses until the page has every key, then approves, each way: the approval
// leaves at once, with every key. The wait for a page that doesn't answer is far longer
// than this test waits for the approval.
class PausedApprovalOnScreen : public TypedApprovalOnScreen {};

TEST_P(PausedApprovalOnScreen, AnApprovalAfterAPauseLeavesAtOnceWhateverKeysCameBefore) {
    const auto& row = GetParam();
    showBesideTheChat(row.saved, 30s);
    auto* card = cardApprove(*window);
    ASSERT_TRUE(card);
    ASSERT_TRUE(typeInThePage());
    pane->get_display()->get_clipboard()->set_text(" by card");
    ASSERT_TRUE(test::pressKeys("ctrl+End"));
    ASSERT_TRUE(test::typeText("Ship IT"));
    ASSERT_TRUE(test::xdotool({"key", "--delay", "30", "ctrl+v", "ctrl+z", "ctrl+v", "Escape", "F2"}));
    ASSERT_TRUE(test::typeText(" now"));
    // The pause: the page has made the edit of the last key, so of every key.
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text().ends_with(" now"); }, pageWait)) << pane->text();
    const std::string edited = pane->text();
    ASSERT_TRUE(edited.starts_with("# Plan: Checkout\nShip IT by card")) << edited;

    switch (row.by) {
        case Approval::tab: ASSERT_TRUE(test::click(pane->approveButton())); break;
        case Approval::card: ASSERT_TRUE(test::click(*card)); break;
        case Approval::ctrlReturnInThePage: ASSERT_TRUE(test::pressKeys("ctrl+Return")); break;
        case Approval::ctrlReturnElsewhere: {
            auto& field = test::findWidget<Composer>(*chatView)->field();
            ASSERT_TRUE(test::click(field));
            ASSERT_TRUE(test::runLoopUntil([&] { return field.has_focus(); }));
            ASSERT_TRUE(test::pressKeys("ctrl+Return"));
            break;
        }
    }
    EXPECT_EQ(approvedPlan(10s), edited);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, PausedApprovalOnScreen,
    ::testing::Values(TypedApprovalRow{"Tab", Approval::tab, true},
                      TypedApprovalRow{"Card", Approval::card, true},
                      TypedApprovalRow{"CtrlReturnInThePage", Approval::ctrlReturnInThePage, true},
                      TypedApprovalRow{"CtrlReturnElsewhereUnsaved", Approval::ctrlReturnElsewhere, false}),
    [](const ::testing::TestParamInfo<TypedApprovalRow>& info) { return std::string(info.param.name); });

// A page slow to answer an approval: its answer is held until the test lets it go. While
// the approval waits, the tab's Approve and Keep Planning and the card are disabled, and
// nothing sends another answer; keys typed meanwhile stay in the tab and its file, but
// not in the approval. Once it has left, the tab's buttons are live again until the
// agent's answer comes.
TEST_F(PlanPaneOnScreen, AnApprovalTakesNoKeyTypedAfterItAndLeavesOnce) {
    showBesideTheChat(true, 30s);
    auto* card = cardApprove(*window);
    ASSERT_TRUE(card);
    ASSERT_TRUE(typeInThePage());
    auto toTheEnd = [&] {
        return page("(field => field.setSelectionRange(field.value.length, field.value.length))"
                    "(document.getElementById('source')); 1") == "1";
    };
    ASSERT_TRUE(toTheEnd());
    ASSERT_TRUE(test::typeText("ship it"));
    const std::string approved = "# Plan: Checkout\nship it";
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text() == approved; }, pageWait)) << pane->text();
    auto inTheBridge = [&](const std::string& script) {
        return test::evaluate(editor->page(), script, PluginBridge::world).value_or("(failed)");
    };
    ASSERT_EQ(inTheBridge(R"(const handler = window.webkit.messageHandlers.corvane;
        const post = handler.postMessage.bind(handler);
        window.held = [];
        window.letGo = function () { handler.postMessage = post; window.held.forEach(post); return window.held.length; };
        handler.postMessage = function (json) {
          if (JSON.parse(json).type === "plan.settled") window.held.push(json); else post(json);
        };
        1)"),
              "1");

    ASSERT_TRUE(test::click(pane->approveButton()));
    ASSERT_TRUE(test::runLoopUntil([&] { return inTheBridge("window.held.length") == "1"; }, pageWait));
    EXPECT_FALSE(pane->approveButton().is_sensitive());
    EXPECT_FALSE(pane->keepPlanningButton().is_sensitive());
    EXPECT_FALSE(card->is_sensitive());
    ASSERT_TRUE(test::click(pane->approveButton()));
    ASSERT_TRUE(test::click(*card));
    auto* page = Glib::wrap(GTK_WIDGET(editor->page()));
    ASSERT_TRUE(test::click(*page) && test::runLoopUntil([&] { return window->get_focus() == page; }));
    ASSERT_TRUE(toTheEnd());
    ASSERT_TRUE(test::typeText(" LATER"));
    ASSERT_TRUE(test::pressKeys("ctrl+Return"));
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text() == approved + " LATER"; }, pageWait)) << pane->text();
    EXPECT_TRUE(answers().empty());

    EXPECT_EQ(inTheBridge("window.letGo()"), "1");
    EXPECT_EQ(approvedPlan(pageWait), approved);
    ASSERT_TRUE(test::nextFrame(GTK_WIDGET(window->gobj()), 3));
    EXPECT_EQ(answers().size(), 1u);
    saved();
    EXPECT_EQ(test::readFile(file), approved + " LATER");
    EXPECT_TRUE(pane->approveButton().is_sensitive());
    EXPECT_TRUE(pane->keepPlanningButton().is_sensitive());
    answered();
    EXPECT_FALSE(pane->approveButton().get_visible());
}

// The page's count of keys and the app's start from the same key on every load of the
// page: a page reloaded (its context menu's Reload, say) while an approval waits for the
// page that went can't answer it, and the approval leaves at once with what that page
// reported, never with the edit of a key typed into the new one, which counts afresh.
TEST_F(PlanPaneOnScreen, AnApprovalMadeBeforeAReloadTakesNoKeyOfTheNewPage) {
    // Long enough that a key typed into the new page comes well within it.
    show("# Plan: Checkout\n", PlanPane::Timing{20ms, 10s});
    askToLeavePlanMode();
    ASSERT_TRUE(typeInThePage());
    ASSERT_TRUE(test::pressKeys("ctrl+End"));
    ASSERT_TRUE(test::typeText("ship it"));
    const std::string approved = "# Plan: Checkout\nship it";
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text() == approved; }, pageWait)) << pane->text();
    // This page never answers the approval.
    ASSERT_EQ(test::evaluate(editor->page(), R"(const handler = window.webkit.messageHandlers.corvane;
        const post = handler.postMessage.bind(handler);
        window.held = [];
        handler.postMessage = function (json) {
          if (JSON.parse(json).type === "plan.settled") window.held.push(json); else post(json);
        };
        1)", PluginBridge::world),
              "1");
    ASSERT_TRUE(test::click(pane->approveButton()));
    ASSERT_TRUE(test::runLoopUntil(
        [&] { return test::evaluate(editor->page(), "window.held.length", PluginBridge::world) == "1"; }, pageWait));

    webkit_web_view_reload(editor->page());
    ASSERT_TRUE(test::runLoopUntil([&] { return editor->bridge().readyCount.get() == 2; }, pageWait));
    ASSERT_TRUE(pageShows("document.activeElement?.id ?? null", "\"source\""));
    ASSERT_TRUE(test::typeText("X"));
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text() == approved + "X"; }, pageWait)) << pane->text();
    EXPECT_EQ(approvedPlan(pageWait), approved);
}

// Keys pressed while the page loads, handed to it before the app hears it is ready: the
// page's count and the app's still start from the same key, so a key typed and approved
// in one go right after is in the approval. The new page's "ready" is held back until
// it has handled the keys.
TEST_F(PlanPaneOnScreen, KeysPressedWhileThePageLoadsLeaveTheCountsInStep) {
    show("# Plan: Checkout\n", PlanPane::Timing{20ms, test::longGrace});
    askToLeavePlanMode();
    ASSERT_TRUE(typeInThePage());
    auto* hold = webkit_user_script_new_for_world(R"((function () {
        const handler = window.webkit.messageHandlers.corvane;
        const post = handler.postMessage.bind(handler);
        window.heldReady = [];
        window.keysSeen = 0;
        window.addEventListener("keydown", function () { window.keysSeen += 1; }, true);
        window.letGoReady = function () { handler.postMessage = post; window.heldReady.forEach(post); return 1; };
        handler.postMessage = function (json) {
          if (JSON.parse(json).type === "ready") window.heldReady.push(json); else post(json);
        };
      })();)", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, PluginBridge::world,
                                                  nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(editor->page()), hold);
    webkit_user_script_unref(hold);
    webkit_web_view_reload(editor->page());
    auto inTheBridge = [&](const std::string& script) {
        return test::evaluate(editor->page(), script, PluginBridge::world).value_or("(failed)");
    };
    ASSERT_TRUE(test::runLoopUntil([&] { return inTheBridge("window.heldReady?.length ?? 0") == "1"; }, pageWait));
    ASSERT_TRUE(test::typeText("ab"));
    // The page has handled them before it says it is ready.
    ASSERT_TRUE(test::runLoopUntil([&] { return inTheBridge("window.keysSeen") == "2"; }, pageWait));
    ASSERT_EQ(inTheBridge("window.letGoReady()"), "1");
    ASSERT_TRUE(test::runLoopUntil([&] { return editor->bridge().readyCount.get() == 2; }, pageWait));
    ASSERT_TRUE(pageShows("document.activeElement?.id ?? null", "\"source\""));

    std::vector<std::string> batch = {"type", "--delay", "20", "--args", "1", "Y"};
    auto to = test::pointerTo(pane->approveButton());
    batch.insert(batch.end(), to.begin(), to.end());
    batch.insert(batch.end(), {"click", "1"});
    ASSERT_TRUE(test::xdotool(batch));
    EXPECT_EQ(approvedPlan(pageWait), "# Plan: Checkout\nY");
}

// A page that hangs holds no approval for long: once the wait is over (it is never told
// the question, so the bridge's own time-out never starts), the approval goes with the
// last text the page reported.
TEST_F(PlanPaneOnScreen, AnApprovalWaitsForAHungPageNoLongerThanItsBound) {
    show("# Plan: Checkout\n", PlanPane::Timing{20ms, 300ms});
    askToLeavePlanMode();
    test::emitClicked(pane->modeButton());
    ASSERT_TRUE(pageShows("document.body.dataset.mode", "\"markdown\""));
    page(R"(const field = document.getElementById('source'); field.value += '- [ ] Ship\n';
            field.dispatchEvent(new InputEvent('input', {inputType: 'insertText'})); 1)");
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text().ends_with("- [ ] Ship\n"); }, pageWait));

    // The page hangs before it takes the approval's question: no answer is waited for.
    webkit_web_view_evaluate_javascript(editor->page(), "for (;;) {}", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    test::emitClicked(pane->approveButton());
    ASSERT_TRUE(test::runLoopUntil([&] { return !answers().empty(); }, pageWait));
    EXPECT_EQ(answers()[0].decision,
              ClaudePermissionDecision::allow(JSONValue::object({{"plan", "# Plan: Checkout\n- [ ] Ship\n"}})));
    webkit_web_view_terminate_web_process(editor->page());
}

TEST_F(PlanPaneOnScreen, DesignOpensACanvasNamedAfterThePlanAndCopyMarkdownFillsTheClipboard) {
    show("# Plan: Checkout\n");
    test::emitClicked(pane->designButton());
    auto& toolbox = model->toolbox(shop);
    // The canvas is made on the folder's thread: its tab comes to the front once it is.
    EXPECT_TRUE(test::runLoopUntil([&] { return toolbox.front.get() == ToolboxTab::canvas("Checkout"); }));
    EXPECT_TRUE(test::runLoopUntil([&] { return designed().size() == 1; }, pageWait));

    pane->actions().activate_action("copy-markdown");
    auto clipboard = pane->get_display()->get_clipboard();
    std::optional<std::string> copied;
    clipboard->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
        copied = clipboard->read_text_finish(result);
    });
    ASSERT_TRUE(test::runLoopUntil([&] { return copied.has_value(); }));
    EXPECT_EQ(*copied, "# Plan: Checkout\n");
}

// A canvas tab that was never in front, whose folder holds boards its page never showed:
// Design asks for the revision after them.
TEST_F(PlanPaneOnScreen, DesignAsksForTheRevisionAfterTheCanvasFolderBoards) {
    show("# Plan: Checkout\n");
    auto canvases = ProjectFolder(shop.path).canvases();
    test::writeFile(canvases / "Screens/R1A \u00b7 Hero.html", "<html></html>");
    test::writeFile(canvases / "Screens/R2 \u00b7 Hero.html", "<html></html>");
    auto& toolbox = model->toolbox(shop);
    toolbox.open(ToolboxTab::canvas("Screens"));
    toolbox.open(ToolboxTab::plan("checkout.md"));
    ASSERT_TRUE(test::click(pane->designButton()));
    ASSERT_TRUE(test::runLoopUntil([&] { return designed().size() == 1; }, pageWait));
    EXPECT_EQ(toolbox.front.get(), ToolboxTab::canvas("Screens"));
    EXPECT_TRUE(designed()[0].ends_with(CanvasFiles::designPrompt("Screens", ".lumbra/canvas/Screens", 3)))
        << designed()[0];
}

// The agent can't write the plan Claude Code asks to approve, which the person meets by
// the tab the request opens or by one already open. From its first showing the tab shows
// the plan as Claude wrote it (title and text) with "Not saved", whatever the file held;
// a plain approval gives Claude Code that plan, and an edit typed into it, which can't be
// saved either, goes with an approval, however the person approves: the tab's Approve,
// the chat card's "Approve and build", or Ctrl+Return typed in the plan's page. Claude
// Code asks twice, so each row meets both answers, all by real clicks and keys, through a
// real agent and the stand-in for Claude Code, with the chat beside the toolbox as in the
// app.
enum class Approver { tab, card, keys };
enum class Twist {
    none,
    // The file is written again with the text it held (a sync tool, an editor saving
    // without a change) while each plan waits: nothing shown changes.
    touchedFile,
    // The second request's plan is saved (the plans folder is free again by then): the
    // tab shows it, not the first one's, from the moment it shows its Approve.
    savedSecond,
    // The tab is closed after the edit, while the second request waits: the edit went
    // with it, and an approval gives Claude's plan.
    closedTab,
};
struct UnsavedPlanRow {
    const char* name;
    // A file stands where the plan folder would be, or the folder refuses the write (as a
    // read-only folder would, which root isn't refused by: the tests' hook).
    bool plansAreAFile;
    // The file holds an older plan of the same name; else there is none.
    bool olderPlan;
    // The plan's tab was open before the request came; else the request opens it.
    bool openBefore;
    Approver by = Approver::tab;
    Twist twist = Twist::none;
};

void PrintTo(const UnsavedPlanRow& row, std::ostream* out) { *out << row.name; }

class UnsavedPlanOnScreen : public test::ModelOnScreen, public ::testing::WithParamInterface<UnsavedPlanRow> {
protected:
    static constexpr const char* plan1 = "# Plan: Checkout\n\n1. Pay by card.\n";
    static constexpr const char* plan2 = "# Plan: Checkout\n\n1. Pay by card.\n2. Email a receipt.\n";
    static constexpr const char* older = "# Plan: Cash checkout\n\nPay in cash.\n";
    test::FakeClaude claude;
    test::TempDir logs;
    std::optional<test::ScopedEnv> readOnly;
    std::unique_ptr<test::ChildProcess> agent;
    std::filesystem::path plans = home.path() / "shop/.lumbra/plans";
    std::filesystem::path go = home.path() / "go";
    Project shop;
    // What the tab shows each time its Approve appears: text and "Not saved".
    std::vector<std::pair<std::string, bool>> firstSights;

    static std::string asking(const std::string& id, const std::string& plan) {
        return "print " + JSONValue::object({{"type", "control_request"},
                                              {"request_id", id},
                                              {"request", JSONValue::object({{"subtype", "can_use_tool"},
                                                                             {"tool_name", "ExitPlanMode"},
                                                                             {"input", JSONValue::object({{"plan", plan}})}})}})
                                 .compact();
    }

    void SetUp() override {
        test::installClaude(home.path(), test::FakeClaude::executable());
        claude.script("init\nwait \"type\":\"user\"\n" + asking("plan-1", plan1) + "\nawait-response plan-1\nwait-file " +
                      go.string() + "\n" + asking("plan-2", plan2) + "\nawait-response plan-2\nresult\n");
        if (!GetParam().plansAreAFile) readOnly.emplace("LUMBRA_TEST_READ_ONLY_FOLDER", plans.string());
        agent = test::startHostAgent(logs / "agent.log");
        ModelOnScreen::SetUp();
    }

    // The plan pane on screen, once the column shows one.
    PlanPane* shownPane() {
        PlanPane* pane = nullptr;
        test::runLoopUntil([&] {
            pane = test::findWidget<PlanPane>(*window, [](PlanPane& p) { return p.get_mapped(); });
            return pane != nullptr;
        });
        return pane;
    }
    // What Claude Code was given for request `id`.
    std::optional<JSONValue> response(const std::string& id) {
        std::optional<JSONValue> found;
        test::runLoopUntil([&] {
            for (const auto& line : claude.stdinLines())
                if (auto value = JSONValue::parse(line);
                    value && (*value)["type"].string() == "control_response" &&
                    (*value)["response"]["request_id"].string() == id)
                    found = (*value)["response"]["response"];
            return found.has_value();
        });
        return found;
    }
    static std::string allowing(const std::string& plan) {
        return JSONValue::object({{"behavior", "allow"}, {"updatedInput", JSONValue::object({{"plan", plan}})}})
            .compact();
    }
    // A button of a pane just shown is clicked where it stays, once its place is drawn.
    bool clickSettled(Gtk::Widget& button) {
        return test::nextFrame(GTK_WIDGET(window->gobj()), 2) && test::click(button);
    }
    PlanEditorPage& editor() { return model->toolbox(shop).planEditor("checkout.md"); }
    // The tab shows the request's plan, and whether it says it isn't saved, in the header
    // and the page.
    void shows(PlanPane& pane, const std::string& plan, bool unsaved = true) {
        EXPECT_EQ(pane.titleLabel().get_text().raw(), "Checkout");
        EXPECT_EQ(pane.notSavedLabel().get_visible(), unsaved);
        if (unsaved) {
            EXPECT_EQ(pane.notSavedLabel().get_text().raw(), "Not saved");
        }
        ASSERT_EQ(pane.text(), plan);
        std::string shown;
        EXPECT_TRUE(test::runLoopUntil([&] {
            shown = test::evaluate(editor().page(), "document.querySelector('#document')?.innerText ?? ''").value_or("");
            return shown.find(plan == plan2 ? "Email a receipt" : "Pay by card") != std::string::npos;
        }, pageWait)) << shown;
    }
    // The plan's file is written again with what it holds, at a later time; returns once
    // the tab has read it.
    bool touch(PlanPane& pane) {
        auto file = plans / "checkout.md";
        auto reads = pane.reads();
        test::writeFile(file, test::readFile(file));
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + 2s);
        return test::runLoopUntil([&] { return pane.reads() > reads; }, pageWait);
    }
    // Approves the waiting plan by the chat card's "Approve and build".
    bool approveByCard() {
        auto* button = cardApprove(*window);
        return button && clickSettled(*button);
    }
    // Approves the waiting plan the row's way.
    bool approve(PlanPane& pane) {
        switch (GetParam().by) {
            case Approver::tab: return clickSettled(pane.approveButton());
            case Approver::card: return approveByCard();
            case Approver::keys: {
                auto* page = Glib::wrap(GTK_WIDGET(editor().page()));
                if (window->get_focus() != page && !(test::click(*page) && test::runLoopUntil([&] {
                                                       return window->get_focus() == page;
                                                   })))
                    return false;
                return test::pressKeys("ctrl+Return");
            }
        }
        return false;
    }
};

TEST_P(UnsavedPlanOnScreen, TheTabShowsClaudesPlanAndApprovesItAsShown) {
    const auto& row = GetParam();
    shop = addRepository("shop");
    if (row.plansAreAFile) {
        std::filesystem::remove_all(plans);
        test::writeFile(plans, "a file, not a folder");
    } else {
        std::filesystem::create_directories(plans);
        if (row.olderPlan) test::writeFile(plans / "checkout.md", older);
    }
    ASSERT_TRUE(test::runLoopUntil([&] { return model->agent().isConnected.get(); }));
    model->newChat();
    auto mirror = model->agent().mirror(*model->selectedChat(), shop);
    window = new Gtk::Window();
    window->set_default_size(1400, 800);
    AppearanceScope::set(*window, ColorScheme::light);
    auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* chatView = Gtk::make_managed<ChatView>(*model, mirror);
    chatView->set_hexpand(true);
    columns->append(*chatView);
    auto* toolboxColumn = ToolboxColumn::make(*model);
    toolboxColumn->set_hexpand(true);
    columns->append(*toolboxColumn);
    window->set_child(*columns);
    ASSERT_TRUE(test::present(*window));
    auto& toolbox = model->toolbox(shop);
    auto tab = ToolboxTab::plan("checkout.md");
    if (row.openBefore) {
        toolbox.open(tab);
        auto* pane = shownPane();
        ASSERT_TRUE(pane);
        EXPECT_TRUE(test::runLoopUntil([&] {
            return pane->titleLabel().get_text().raw() == (row.olderPlan ? "Cash checkout" : "checkout");
        }));
        pane->approveButton().property_visible().signal_changed().connect([this, pane] {
            if (pane->approveButton().get_visible())
                firstSights.emplace_back(pane->text(), pane->notSavedLabel().get_visible());
        });
    }

    mirror->send("Plan the checkout.");

    // The first request: the tab shows its plan from the moment it shows the request.
    PlanPane* pane = nullptr;
    ASSERT_TRUE(test::runLoopUntil([&] {
        pane = test::findWidget<PlanPane>(*window, [](PlanPane& p) { return p.get_mapped(); });
        return pane && pane->approveButton().get_visible();
    }, pageWait));
    shows(*pane, plan1);
    if (row.twist == Twist::touchedFile) {
        ASSERT_TRUE(touch(*pane));
        shows(*pane, plan1);
    }
    ASSERT_TRUE(approve(*pane));
    auto plain = response("plan-1");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->compact(), allowing(plan1));

    // The second: opened by it again, or shown in the tab left open.
    ASSERT_TRUE(test::runLoopUntil([&] { return !pane->approveButton().get_visible(); }, pageWait));
    if (!row.openBefore) {
        toolbox.close(tab);
        ASSERT_TRUE(test::runLoopUntil([&] { return !test::findWidget<PlanPane>(*window); }));
    }
    bool unsaved = row.twist != Twist::savedSecond;
    if (!unsaved) std::filesystem::remove(plans);
    test::writeFile(go, "");
    ASSERT_TRUE(test::runLoopUntil([&] {
        pane = test::findWidget<PlanPane>(*window, [](PlanPane& p) { return p.get_mapped(); });
        return pane && pane->approveButton().get_visible();
    }, pageWait));
    if (row.openBefore) {
        EXPECT_EQ(firstSights, (std::vector<std::pair<std::string, bool>>{{plan1, true}, {plan2, unsaved}}));
    }
    shows(*pane, plan2, unsaved);

    // An edit typed into the Markdown (which can't be saved either, unless the second plan
    // was); an approval gives it.
    ASSERT_TRUE(clickSettled(pane->modeButton()));
    ASSERT_TRUE(test::runLoopUntil([&] {
        return test::evaluate(editor().page(), "document.body.dataset.mode").value_or("") == "\"markdown\"";
    }, pageWait));
    ASSERT_TRUE(test::click(*Glib::wrap(GTK_WIDGET(editor().page()))));
    ASSERT_TRUE(test::pressKeys("ctrl+End"));
    ASSERT_TRUE(test::typeText("3. Ship it."));
    const std::string edited = std::string(plan2) + "3. Ship it.";
    ASSERT_TRUE(test::runLoopUntil([&] { return pane->text().ends_with("3. Ship it."); }, pageWait)) << pane->text();
    EXPECT_EQ(pane->text(), edited);
    ASSERT_TRUE(test::runLoopUntil([&] { return !pane->writing(); }, pageWait));
    EXPECT_EQ(pane->saveError().has_value(), unsaved);
    EXPECT_EQ(pane->notSavedLabel().get_visible(), unsaved);
    if (row.twist == Twist::touchedFile) {
        ASSERT_TRUE(touch(*pane));
        EXPECT_EQ(pane->text(), edited);
        EXPECT_TRUE(pane->notSavedLabel().get_visible());
    }
    if (row.twist == Twist::closedTab) {
        toolbox.close(tab);
        ASSERT_TRUE(test::runLoopUntil([&] { return !test::findWidget<PlanPane>(*window); }));
        ASSERT_TRUE(approveByCard());
    } else {
        ASSERT_TRUE(approve(*pane));
    }
    auto withEdit = response("plan-2");
    ASSERT_TRUE(withEdit);
    EXPECT_EQ(withEdit->compact(), allowing(row.twist == Twist::closedTab ? plan2 : edited));
    // Nothing was written where the plan should be: the older plan is as it was.
    if (row.olderPlan) {
        EXPECT_EQ(test::readFile(plans / "checkout.md"), older);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, UnsavedPlanOnScreen,
    ::testing::Values(UnsavedPlanRow{"PlansAreAFileOpenedByTheRequest", true, false, false},
                      UnsavedPlanRow{"PlansAreAFileTabOpenBefore", true, false, true},
                      UnsavedPlanRow{"FolderRefusesNoFileOpenedByTheRequest", false, false, false},
                      UnsavedPlanRow{"FolderRefusesNoFileTabOpenBefore", false, false, true},
                      UnsavedPlanRow{"FolderRefusesOlderPlanOpenedByTheRequest", false, true, false},
                      UnsavedPlanRow{"FolderRefusesOlderPlanTabOpenBefore", false, true, true},
                      UnsavedPlanRow{"PlansAreAFileByTheCard", true, false, false, Approver::card},
                      UnsavedPlanRow{"FolderRefusesOlderPlanByTheCard", false, true, true, Approver::card},
                      UnsavedPlanRow{"PlansAreAFileByCtrlReturn", true, false, true, Approver::keys},
                      UnsavedPlanRow{"FolderRefusesOlderPlanByCtrlReturn", false, true, false, Approver::keys},
                      UnsavedPlanRow{"OlderPlanFileTouched", false, true, true, Approver::tab, Twist::touchedFile},
                      UnsavedPlanRow{"SecondPlanSaved", true, false, true, Approver::tab, Twist::savedSecond},
                      UnsavedPlanRow{"TabClosedThenByTheCard", true, false, false, Approver::card, Twist::closedTab}),
    [](const ::testing::TestParamInfo<UnsavedPlanRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumbra
