/*
 * Drives permission cards with real clicks and keys in a GTK window and checks the single answer
 * that each card gives. A script makes the fake Claude Code ask for a tool, then `askWith` starts
 * the agent, connects the channel, loads the mirror and shows the window, in that order. From
 * there a press travels from card to mirror, into `sent` and over the channel, and the agent's
 * decision comes back through `receive` into the mirror, which the rows show. Tests can hold
 * incoming events back to lengthen the time in which a card is still undecided.
 */
#include <gtest/gtest.h>

#include <gtkmm/eventcontrollerlegacy.h>

#include "Agent/AgentEvent.h"
#include "Agent/AgentSocket.h"
#include "Agent/ChatMirror.h"
#include "Agent/LineChannel.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/TranscriptView.h"
#include "Support/UUID.h"
#include "WidgetSupport.h"
#include "common/AgentProgram.h"
#include "common/FakeClaude.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// The app's side of one chat, as the agent client keeps it: a mirror fed by a real
// lumbra-agent over the agent socket, whose Claude Code is tools/fake-claude asking for
// permission, shown in a window by the transcript's real rows. Requests the mirror
// sends are kept.
class CardAnswers : public ::testing::Test {
protected:
    using Channel = LineChannel<AgentEvent, AgentRequest>;

    // Must stay ahead of `project`, whose path is built from it: members are initialized in the
    // order they are declared.
    IsolatedHome home;
    FakeClaude claude;
    TempDir logs;
    Project project = Project::make(UUID::random(), "shop", (home.path() / "shop").string(), Date::now());
    Chat chat = Chat::make(project.id, UUID::random().lowercase(), "Chat", Date::now());
    std::unique_ptr<ChildProcess> agent;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<ChatMirror> mirror;
    // Filled by the mirror's callback alone. The Open request goes straight to the channel, so it
    // is not in here.
    std::vector<AgentRequest> sent;
    std::unique_ptr<Gtk::Window> window;
    // While set, the agent's updates wait here, as they would behind a busy agent.
    bool holding = false;
    std::vector<AgentEvent> held;
    // Button and key releases the window has had: a check after real input waits until
    // all of it has arrived.
    int releases = 0;

    // Puts the fake under the name `claude` in the isolated home's `.local/bin`, and creates the
    // project's folder, before an agent is started.
    void SetUp() override {
        GtkSession::get();
        std::filesystem::create_directories(home.path() / ".local/bin");
        std::filesystem::create_directories(project.path);
        std::filesystem::create_symlink(FakeClaude::executable(), home.path() / ".local/bin/claude");
    }
    void TearDown() override {
        // The order matters: the transcript in the window is built on the mirror, and the
        // channel's message callback calls into it, so both go while the mirror still exists. The
        // agent ends with the fixture's own members, before `logs` and `home`, which are declared
        // ahead of it.
        window.reset();
        channel.reset();
        mirror.reset();
    }

    // Starts the agent with `script` for Claude Code, opens the chat in a window and
    // sends a message; returns once the transcript shows the button titled `title`.
    CardButton* askWith(const std::string& script, const std::string& title) {
        claude.script(script);
        agent = startHostAgent(logs / "agent.log");
        channel = Channel::connect(AgentSocket::path());
        // Each request is recorded before it is sent, so `answers` counts what the card asked for,
        // whatever the agent makes of it.
        mirror = std::make_unique<ChatMirror>(chat, project, [this](const AgentRequest& request) {
            sent.push_back(request);
            channel->send(request);
        });
        // Both callbacks are set before `start`, so neither the ready signal nor the first event
        // can come too early for them. Opening the chat brings the snapshot that makes `isLoaded`
        // true below.
        channel->setOnReady([this] { channel->send(AgentRequest{AgentRequest::Open{project, chat}}); });
        channel->setOnMessage([this](AgentEvent event) {
            if (holding)
                held.push_back(std::move(event));
            else
                receive(event);
        });
        channel->start();
        if (!runLoopUntil([&] { return mirror->isLoaded(); })) return nullptr;

        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 700);
        window->set_child(*Gtk::make_managed<TranscriptView>(*mirror));
        // In the capture phase the window's controller sees an event before the widgets inside do,
        // and returning false lets it travel on to them. So a release is counted even when a
        // button then consumes it.
        auto counter = Gtk::EventControllerLegacy::create();
        counter->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        counter->signal_event().connect(
            [this](const Glib::RefPtr<const Gdk::Event>& event) {
                auto type = event->get_event_type();
                if (type == Gdk::Event::Type::BUTTON_RELEASE || type == Gdk::Event::Type::KEY_RELEASE) ++releases;
                return false;
            },
            false);
        window->add_controller(counter);
        if (!present(*window)) return nullptr;
        mirror->send("Go ahead");
        CardButton* button = nullptr;
        // The button is searched for afresh on each pass, as rows can appear while the loop runs.
        // It needs a width as well, because a widget not yet laid out has no place to click. If
        // none turns up in time the result is null, which the tests assert on.
        runLoopUntil([&] {
            button = findWidget<CardButton>(*window, [&](CardButton& b) { return b.get_label().raw() == title && b.is_drawable(); });
            return button && button->get_width() > 0;
        });
        // Where it stays: a click goes to where it stands now.
        if (button && !nextFrame(GTK_WIDGET(window->gobj()), 2)) return nullptr;
        return button;
    }

    // A snapshot replaces the mirror's state and log, an update changes them in place, and other
    // events are ignored.
    void receive(const AgentEvent& event) {
        if (auto* snapshot = event.as<AgentEvent::Snapshot>())
            mirror->load(snapshot->state, snapshot->log);
        else if (auto* update = event.as<AgentEvent::Update>())
            mirror->apply(update->update);
    }
    void release() {
        holding = false;
        // Emptying `held` in the same step as reading it means that a second call replays nothing.
        // The events are applied in the order they arrived.
        for (const auto& event : std::exchange(held, {})) receive(event);
    }

    // Picks the answers out of everything the mirror sent, in sending order, leaving out other
    // requests such as the message itself.
    std::vector<AgentRequest::Answer> answers() const {
        std::vector<AgentRequest::Answer> out;
        for (const auto& request : sent)
            if (auto* answer = std::get_if<AgentRequest::Answer>(&request.value)) out.push_back(*answer);
        return out;
    }
    // Waits for the agent's decision to reach the mirror's log.
    bool decided() {
        // An empty log has nothing pending either, so the count of two keeps the wait from ending
        // before the request has been logged. While events are held this can't come true: call
        // `release` first.
        return runLoopUntil([&] { return mirror->log().items().size() >= 2 && !mirror->log().hasPending(); });
    }
    bool claudeRead(const std::string& text) const {
        return runLoopUntil([&] {
            for (const auto& line : claude.stdinLines())
                if (line.find(text) != std::string::npos) return true;
            return false;
        });
    }
    // Matches the whole text, not a part of it, and only a label that is drawable. Gives null when
    // there is none.
    Gtk::Widget* labelled(const std::string& text) {
        return findWidget<Gtk::Label>(*window, [&](Gtk::Label& label) { return label.get_text().raw() == text && label.is_drawable(); });
    }
};

// The script prints its request only after a user message, then stops until `perm-1` is answered.
// `input` is pasted in as it stands, so it must be valid JSON on a single line: the script is read
// line by line.
std::string askingFor(const std::string& tool, const std::string& input) {
    return "init\nwait \"type\":\"user\"\n"
           "print {\"type\":\"control_request\",\"request_id\":\"perm-1\",\"request\":{\"subtype\":\"can_use_tool\","
           "\"tool_name\":\"" + tool + "\",\"input\":" + input + "}}\n"
           "await-response perm-1\nreply Done.\nresult\n";
}

}  // namespace

TEST_F(CardAnswers, ADoubleClickOnAllowSendsOneAnswer) {
    auto* allow = askWith(askingFor("Bash", R"({"command":"ls -la"})"), "Allow");
    ASSERT_TRUE(allow);
    // Both presses land before the agent's decision comes back.
    holding = true;
    ASSERT_TRUE(click(*allow, 2));
    // No input came before the double click, so its two releases bring the counter from 0 to
    // exactly 2. Only then may the decision through.
    ASSERT_TRUE(runLoopUntil([&] { return releases == 2; }));
    release();
    ASSERT_TRUE(decided());
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].requestID, "perm-1");
    EXPECT_EQ(encodeLine(answers()[0].decision), R"({"allow":{}})");
    EXPECT_TRUE(claudeRead(R"("request_id":"perm-1")"));
    // An allowed tool request leaves no row.
    EXPECT_FALSE(findWidget<CardButton>(*window, [](CardButton& b) { return b.is_drawable(); }));
}

TEST_F(CardAnswers, DenyWithAReasonTypedAndReturnSendsOneDenial) {
    auto* deny = askWith(askingFor("Bash", R"({"command":"rm -rf build"})"), "Deny…");
    ASSERT_TRUE(deny);
    ASSERT_TRUE(click(*deny));
    Gtk::Entry* field = nullptr;
    // A GTK 4 entry hands the keyboard focus to a text widget inside it, so the check is for a
    // focused descendant and not for the entry itself. Typing before this would go elsewhere.
    ASSERT_TRUE(runLoopUntil([&] {
        field = findWidget<Gtk::Entry>(*window);
        auto* focus = window->get_focus();
        return field && focus && focus->is_ancestor(*field);
    }));
    ASSERT_TRUE(typeText("  Use the staging server "));
    // The field keeps the outer spaces, which shows that the trimming in the expected denial
    // happens on submission.
    ASSERT_TRUE(runLoopUntil([&] { return field->get_text() == "  Use the staging server "; }));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(decided());
    // The Send button of the answered card does nothing more.
    if (auto* send = findWidget<CardButton>(*window, [](CardButton& b) { return b.get_label() == "Send"; })) {
        int before = releases;
        ASSERT_TRUE(click(*send));
        ASSERT_TRUE(runLoopUntil([&] { return releases > before; }));
    }
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(encodeLine(answers()[0].decision), R"({"deny":{"interrupt":false,"message":"Use the staging server"}})");
    EXPECT_TRUE(claudeRead("Use the staging server"));
    EXPECT_TRUE(runLoopUntil([&] { return labelled("Denied: Bash rm -rf build") != nullptr; }));
}

TEST_F(CardAnswers, ChosenOptionsAnswerTheQuestionsOnce) {
    auto* answer = askWith(askingFor("AskUserQuestion",
                                     R"({"questions":[{"question":"Which database?","options":[{"label":"SQLite","description":"One file"},{"label":"Postgres"}]}]})"),
                           "Answer");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->is_sensitive());
    auto* tile = findWidget<Gtk::Button>(*window, [](Gtk::Button& b) { return b.has_css_class("option-tile"); });
    ASSERT_TRUE(tile);
    ASSERT_TRUE(click(*tile));
    // An insensitive button takes no clicks, so the test waits until the choice has enabled
    // Answer.
    ASSERT_TRUE(runLoopUntil([&] { return answer->is_sensitive() && tile->has_css_class("chosen"); }));
    // The tile's click has already been counted, so the wait is relative: from 1, the double click
    // is complete at 3.
    int before = releases;
    holding = true;
    ASSERT_TRUE(click(*answer, 2));
    ASSERT_TRUE(runLoopUntil([&] { return releases == before + 2; }));
    release();
    ASSERT_TRUE(decided());
    ASSERT_EQ(answers().size(), 1u);
    // The input goes back whole with `answers` added, keyed by the question's text. Object keys
    // come out in alphabetical order, so `options` precedes `question` here although the request
    // had them the other way round.
    EXPECT_EQ(encodeLine(answers()[0].decision),
              R"({"allow":{"input":{"answers":{"Which database?":"SQLite"},"questions":[{"options":[{"description":"One file","label":"SQLite"},{"label":"Postgres"}],"question":"Which database?"}]}}})");
    EXPECT_TRUE(runLoopUntil([&] { return labelled("Allowed: questions") != nullptr; }));
}

TEST_F(CardAnswers, CtrlReturnApprovesThePlan) {
    // In the raw string each `\n` stays a backslash and an n, a JSON escape, so the plan has line
    // breaks while the script line has none.
    auto* approve = askWith(askingFor("ExitPlanMode", R"({"plan":"# Plan\n\n1. Build **it**"})"), "Approve and build");
    ASSERT_TRUE(approve);
    ASSERT_TRUE(click(*labelled("Plan ready")));  // the window has the keyboard, no button has focus
    int before = releases;
    ASSERT_TRUE(pressKeys("ctrl+Return"));
    ASSERT_TRUE(runLoopUntil([&] { return releases >= before + 2; })) << "Return and Ctrl let go";
    ASSERT_TRUE(decided());
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(encodeLine(answers()[0].decision), R"({"allow":{}})");
    EXPECT_TRUE(runLoopUntil([&] { return labelled("Plan approved") != nullptr; }));
}
