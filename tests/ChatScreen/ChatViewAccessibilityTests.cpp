// A chat with the assistant in the real app, with a real agent (started by the app) and
// tools/fake-claude or the real Claude Code CLI, driven through the accessibility tree
// and the display's keyboard as a person would.
#include <gtest/gtest.h>

#include <fstream>

#include "App/LiveApp.h"
#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "Model/ChatOutbox.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

struct ChatApp : LiveApp {
    explicit ChatApp(std::optional<std::filesystem::path> claude = FakeClaude::executable(),
                     std::function<void(const std::filesystem::path&)> prepare = {})
        : LiveApp({"tests/ChatScreen/chat_atspi.py", std::move(claude), true, std::move(prepare)}) {}

    // The assistant's messages in the log the agent holds for the chat made in the app.
    std::vector<std::string> assistantTexts() {
        std::optional<Chat> made;
        for (const auto& chat : saved().chats)
            if (chat.id != oldIdea.id) made = chat;
        if (!made) {
            ADD_FAILURE() << "the app saved no new chat";
            return {};
        }
        ChildProcess client({buildPath("tools/mirror-client/mirror-client").string(), AgentSocket::path().string(),
                             encodeLine(shop), encodeLine(*made)},
                            environmentWith({}), home.path() / "client.log", true);
        std::vector<std::string> lines;
        auto saw = [&](const std::string& prefix) {
            for (auto& line : client.takeLines()) lines.push_back(std::move(line));
            return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
        };
        EXPECT_TRUE(runLoopUntil([&] { return saw("loaded"); }));
        client.closeInput();
        EXPECT_TRUE(runLoopUntil([&] { return saw("{"); }));
        std::vector<std::string> texts;
        for (const auto& line : lines) {
            auto json = nlohmann::json::parse(line, nullptr, false);
            if (!json.is_object() || !json.contains("log")) continue;
            for (const auto& item : json["log"]["items"])
                if (item.contains("assistant")) texts.push_back(item["assistant"]["text"].get<std::string>());
        }
        if (texts.empty()) ADD_FAILURE() << "no assistant message in " << (lines.empty() ? "" : lines.back());
        return texts;
    }

    bool stdinHas(const std::string& needle) const { return stdinIndex(needle).has_value(); }
    // Which of Claude Code's input lines first holds `needle`.
    std::optional<std::size_t> stdinIndex(const std::string& needle) const {
        auto lines = claude.stdinLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos) return i;
        return std::nullopt;
    }
};

// The canvas folder's listings wait, as on a stalled disk, while the file it names is
// there: those of the canvases named, or every one. The script makes it once the
// project's toolbox shows its canvas (its listing would wait too), so that every listing
// after it waits. A design waits `wait` at most for its listing.
struct StalledListings {
    TempDir folder;
    std::filesystem::path file = folder / "stalled";
    ScopedEnv env{"LUMBRA_TEST_STALLED_LISTING", file.string()};
    ScopedEnv outboxWait;
    std::string canvases;
    explicit StalledListings(std::chrono::milliseconds wait, std::string canvases = "")
        : outboxWait(ChatOutbox::waitVariable, std::to_string(wait.count())), canvases(std::move(canvases)) {}
    // The design script's arguments, `then` what it does after sending.
    std::vector<std::string> design(const std::string& then) const {
        return {"design", "Draw the cart", "Make the total bold", then, file.string(), canvases};
    }
    void release() const { std::filesystem::remove(file); }
};

// The line a design message left in, when it left.
std::optional<std::string> designLine(const ChatApp& app, const std::string& typed) {
    auto index = app.stdinIndex(typed);
    if (!index) return std::nullopt;
    return app.claude.stdinLines()[*index];
}

const char* const streamEvent =
    R"(print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"TEXT"}},"session_id":"{{session_id}}"})";

std::string delta(const std::string& text) {
    std::string line = streamEvent;
    return line.replace(line.find("TEXT"), 4, text) + "\n";
}

}  // namespace

TEST(ChatViewAccessibility, ReturnSendsAndTheReplyStreamsIntoTheTranscript) {
    ChatApp app;
    // The rest of the answer waits until the driver has seen its beginning.
    auto seenPart = app.home.path() / "seen-part";
    app.claude.script("init\nwait \"type\":\"user\"\n" + delta("The cart total ") + "wait-file " + seenPart.string() +
                      "\n" + delta("is off by one") + "reply The cart total is off by one: fixed in cart.ts.\nresult\n");
    auto seen = app.drive({"stream", "Why is the total wrong?", "The cart total",
                           "The cart total is off by one: fixed in cart.ts.", seenPart.string()});
    EXPECT_EQ(seen["fieldAfterSend"], "") << "Return sends and inserts no line break";
    EXPECT_EQ(seen["asked"], true);
    EXPECT_TRUE(seen["streamed"].is_string()) << "the streaming text shows before the message";
    EXPECT_EQ(seen["replied"], true);
    EXPECT_EQ(seen["idle"], true);
    EXPECT_TRUE(app.stdinHas("Why is the total wrong?"));
    EXPECT_TRUE(app.agentServes());
}

// Claude Code ends while its reply streams: what streamed stays, once, above the notice
// that it stopped, and the next message's reply streams on its own beneath.
TEST(ChatViewAccessibility, AReplyCutOffMidStreamKeepsItsTextAboveTheNoticeAndApartFromTheNext) {
    ChatApp app;
    auto cutOff = app.home.path() / "cut-off";
    auto nextScript = app.home.path() / "next-script";
    auto nextSeen = app.home.path() / "next-seen";
    // The child ends only once the next start's script is in place.
    app.claude.script("init\nwait \"type\":\"user\"\n" + delta("Counting ") + delta("34.") + "wait-file " +
                      cutOff.string() + "\nwait-file " + nextScript.string() + "\nexit 1\n");
    auto seen = app.drive(
        {"cut-off", "Count to 40", "Counting 34.", cutOff.string(), "Go on", "Fresh reply", nextSeen.string(),
         "Fresh reply after the stop."},
        [&] {
            ASSERT_TRUE(runLoopUntil([&] { return app.stdinHas("Count to 40"); }));
            app.claude.script("init\nwait \"type\":\"user\"\n" + delta("Fresh reply ") + "wait-file " +
                              nextSeen.string() + "\n" + delta("after the stop.") +
                              "reply Fresh reply after the stop.\nresult\n");
            std::ofstream(nextScript).close();
        });
    EXPECT_EQ(seen["streamed"], true);
    EXPECT_EQ(seen["stopped"], true);
    EXPECT_EQ(seen["idle"], true);
    EXPECT_EQ(seen["nextStreamed"], true);
    EXPECT_EQ(seen["during"], (nlohmann::json{"Counting 34.", "Claude stopped.", "Go on", "Fresh reply"}));
    EXPECT_EQ(seen["replied"], true);
    EXPECT_EQ(seen["nextIdle"], true);
    EXPECT_EQ(seen["after"], (nlohmann::json{"Counting 34.", "Claude stopped.", "Go on", "Fresh reply after the stop."}));
    EXPECT_TRUE(app.agentServes());
}

// A turn that asks to run `ls` and, once allowed, replies and ends.
constexpr const char* askToListTheFiles = R"(init
wait "type":"user"
print {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}
await-response perm-1
reply Listed the files.
result
)";

TEST(ChatViewAccessibility, APermissionCardsAllowCompletesTheTurn) {
    ChatApp app;
    app.claude.script(askToListTheFiles);
    auto seen = app.drive({"allow", "List the files", "Listed the files."});
    EXPECT_EQ(seen["card"], true);
    EXPECT_EQ(seen["asking"], true);
    EXPECT_EQ(seen["replied"], true);
    EXPECT_EQ(seen["idle"], true);
    EXPECT_TRUE(app.stdinHas(R"("behavior":"allow")"));
    EXPECT_TRUE(app.agentServes());
}

// The message box has the focus after every send; Ctrl+Return there answers the card
// and leaves what is typed in the box.
TEST(ChatViewAccessibility, CtrlReturnInTheMessageBoxAnswersThePermissionCard) {
    ChatApp app;
    app.claude.script(std::string(askToListTheFiles) + "wait \"type\":\"user\"\n");
    auto seen = app.drive({"ctrl-return", "List the files", "and then", "Listed the files."});
    EXPECT_EQ(seen["focused"], true) << "the message box has the focus after sending";
    EXPECT_EQ(seen["drafted"], "and then");
    EXPECT_EQ(seen["replied"], true);
    EXPECT_EQ(seen["idle"], true);
    EXPECT_EQ(seen["draftAfter"], "and then") << "Ctrl+Return went to the card, not to the message box";
    EXPECT_TRUE(app.stdinHas(R"("behavior":"allow")"));
    EXPECT_FALSE(app.stdinHas("and then"));
    EXPECT_TRUE(app.agentServes());
}

// Claude Code ends mid-tool without a turn result: the tool's row stops running, and
// stays stopped when the app opens the chat again, and when the agent restores it from
// Claude Code's transcript.
TEST(ChatViewAccessibility, AToolLeftRunningByAChildThatEndedIsFailedBeforeAndAfterARelaunch) {
    ChatApp app;
    auto gate = app.home.path() / "seen-running";
    const std::string toolUse =
        R"({"type":"assistant","message":{"id":"m1","role":"assistant","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make test"}}]},"session_id":"{{session_id}}"})";
    app.claude.script("init\nwait \"type\":\"user\"\ntranscript " + toolUse + "\nprint " + toolUse +
                      "\nwait-file " + gate.string() + "\nstderr make: killed\nexit 137\n");
    auto seen = app.drive({"tool", "Run the tests", "Bash make test", gate.string()});
    EXPECT_EQ(seen["running"], true);
    EXPECT_EQ(seen["stopped"], true);
    EXPECT_EQ(seen["idle"], true);
    EXPECT_EQ(seen["ran"], (nlohmann::json{{"Bash make test", "Failed"}}));

    // The app again, over the same agent.
    auto title = Chat::titleFrom("Run the tests");
    app.quit();
    app.launch();
    seen = app.drive({"tools", title, "Bash make test"});
    EXPECT_EQ(seen["shown"], true);
    EXPECT_EQ(seen["idle"], true);
    EXPECT_EQ(seen["ran"], (nlohmann::json{{"Bash make test", "Failed"}}));

    // A new agent, which rebuilds the chat from the transcript.
    app.quit();
    ASSERT_TRUE(app.endAgent());
    app.launch();
    seen = app.drive({"tools", title, "Bash make test"});
    EXPECT_EQ(seen["shown"], true);
    EXPECT_EQ(seen["idle"], true);
    EXPECT_EQ(seen["ran"], (nlohmann::json{{"Bash make test", "Failed"}}));
}

TEST(ChatViewAccessibility, EscapeStopsTheTurn) {
    ChatApp app;
    app.claude.script("init\nwait \"type\":\"user\"\n" + delta("Thinking it over") +
                      "wait \"subtype\":\"interrupt\"\nresult-error interrupted\n");
    auto seen = app.drive({"stop", "Take your time"});
    EXPECT_EQ(seen["working"], true);
    EXPECT_EQ(seen["stopped"], true);
    EXPECT_TRUE(app.stdinHas(R"("subtype":"interrupt")"));
    EXPECT_TRUE(app.agentServes());
}

TEST(ChatViewAccessibility, ThePlanChipSwitchesTheRunningChildToPlanMode) {
    ChatApp app;
    app.claude.script("init\nwait \"type\":\"user\"\nreply Ready.\nresult\nwait set_permission_mode\n");
    auto seen = app.drive({"plan", "Get ready", "Ready."});
    EXPECT_EQ(seen["replied"], true);
    EXPECT_EQ(seen["planOn"], true);
    EXPECT_EQ(seen["planLabel"], true) << "the title bar says \"Plan mode\"";
    EXPECT_TRUE(runLoopUntil([&] { return app.stdinHas(R"("subtype":"set_permission_mode")"); }));
    bool plan = false;
    for (const auto& line : app.claude.stdinLines())
        if (line.find("set_permission_mode") != std::string::npos && line.find(R"("mode":"plan")") != std::string::npos)
            plan = true;
    EXPECT_TRUE(plan);
    EXPECT_TRUE(app.agentServes());
}

// A reply's paragraph too long for one label reaches a screen reader as one text named
// for what it is, holding the paragraph's words as the reply has them.
TEST(ChatViewAccessibility, ALongParagraphReadsAsOneTextNamedParagraph) {
    ChatApp app;
    std::string paragraph;
    for (int i = 0; paragraph.size() < 20'000; ++i) paragraph += "Word " + std::to_string(i) + " of the answer. ";
    paragraph.pop_back();
    app.claude.script("init\nwait \"type\":\"user\"\nreply " + paragraph + "\nresult\n");
    auto seen = app.drive({"paragraph", "Explain it all"});
    EXPECT_EQ(seen["name"], "Paragraph");
    EXPECT_EQ(seen["role"], "text");
    EXPECT_TRUE(seen["text"] == paragraph) << seen["text"].dump().substr(0, 200);
}

TEST(ChatViewAccessibility, AMissingClaudeShowsTheStartErrorUnderTheTranscript) {
    ChatApp app(std::nullopt);
    auto seen = app.drive({"error", "Hello there", "Claude couldn't start: Claude Code isn't installed."});
    EXPECT_TRUE(seen["error"].is_string()) << seen.dump();
    EXPECT_TRUE(app.agentServes());
}

TEST(ChatViewAccessibility, ATurnFinishedWhileTheAppWasClosedShowsWhenItOpensAgain) {
    ChatApp app;
    // The turn goes on until the app has closed.
    auto appClosed = app.home.path() / "app-closed";
    app.claude.script("init\nwait \"type\":\"user\"\nwait-file " + appClosed.string() +
                      "\nreply Finished while you were away.\nresult\n");
    auto seen = app.drive({"send", "Run the long job"});
    EXPECT_EQ(seen["sent"], true);
    ASSERT_TRUE(runLoopUntil([&] { return app.stdinHas("Run the long job"); }));
    app.quit();
    std::ofstream(appClosed).close();
    app.launch();
    seen = app.drive({"find", Chat::titleFrom("Run the long job"), "Finished while you were away."});
    EXPECT_EQ(seen["replied"], true);
    EXPECT_EQ(seen["idle"], true);
}

// The real CLI without credentials, cut off from the network: its answer to any
// message is "Not logged in", which must arrive as the assistant's message.
TEST(ChatViewAccessibility, TheRealClaudeCodesNotLoggedInAnswerShowsAsTheAssistantsMessage) {
    auto cli = std::filesystem::path(LUMBRA_SOURCE_DIR) / "node_modules/.bin/claude";
    if (!std::filesystem::exists(cli)) GTEST_SKIP() << "the Claude Code npm package isn't installed";
    TempDir tools;
    auto wrapper = tools / "claude";
    std::ofstream(wrapper) << "#!/bin/sh\n"
                           << "run=\nif unshare -n true 2>/dev/null; then run='unshare -n'; fi\n"
                           << "exec env -u ANTHROPIC_API_KEY -u ANTHROPIC_AUTH_TOKEN -u CLAUDE_CODE_OAUTH_TOKEN "
                              "-u CLAUDE_CONFIG_DIR ANTHROPIC_BASE_URL=http://127.0.0.1:9 "
                              "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 DISABLE_AUTOUPDATER=1 $run '"
                           << cli.string() << "' \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    ChatApp app(wrapper);
    auto seen = app.drive({"error", "Hello", "Not logged in"});
    EXPECT_TRUE(seen["error"].is_string()) << "no \"Not logged in\" in the transcript";
    ASSERT_TRUE(app.agentServes());
    auto texts = app.assistantTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.starts_with("Not logged in"); }))
        << "the answer is the assistant's message, not a notice";
}

// A design message waits for its canvas folder's listing, which names the revision it
// asks for; a plain message sent after it waits behind it, in sight, and Claude Code
// gets them in the order they were sent. The listing answers late, but in time.
TEST(ChatViewAccessibility, AMessageSentAfterADesignWaitingForItsListingLeavesAfterIt) {
    StalledListings stalled(std::chrono::minutes(10));
    ChatApp app(FakeClaude::executable(), [](const std::filesystem::path& repo) {
        CanvasFiles::create("Home", ProjectFolder(repo));
        writeFile(repo / ".lumbra/canvas/Home/R1A-Cards.html", "<html></html>");
    });
    auto seen = app.drive(stalled.design("stay"));
    EXPECT_EQ(seen["designing"], true);
    EXPECT_EQ(seen["notices"], nlohmann::json::array({"Waiting for the canvas folder: Draw the cart",
                                                      "Waiting for the message before it: Make the total bold"}));
    stalled.release();
    ASSERT_TRUE(runLoopUntil([&] { return app.stdinHas("Draw the cart") && app.stdinHas("Make the total bold"); }))
        << readFile(app.home.path() / "app.log");
    EXPECT_LT(*app.stdinIndex("Draw the cart"), *app.stdinIndex("Make the total bold"));
    // The revision after the folder's board, from the listing made as the message left.
    EXPECT_EQ(app.stdinIndex("Draw the cart"), app.stdinIndex(R"(revision=\"2\")"));
}

// A canvas folder that never answers (a network mount gone away): after the short wait
// the design leaves, naming no revision since it can't know which are taken, the message
// sent after it follows, and the chat says what happened.
TEST(ChatViewAccessibility, ADesignWhoseFolderNeverAnswersLeavesAfterAShortWaitNamingNoRevision) {
    StalledListings stalled(std::chrono::seconds(3), "Home\n");
    ChatApp app(FakeClaude::executable(), [](const std::filesystem::path& repo) {
        CanvasFiles::create("Home", ProjectFolder(repo));
        writeFile(repo / ".lumbra/canvas/Home/R1A-Cards.html", "<html></html>");
    });
    auto seen = app.drive(stalled.design("stay"));
    EXPECT_EQ(seen["designing"], true);
    ASSERT_TRUE(runLoopUntil([&] { return app.stdinHas("Draw the cart") && app.stdinHas("Make the total bold"); }))
        << readFile(app.home.path() / "app.log");
    EXPECT_LT(*app.stdinIndex("Draw the cart"), *app.stdinIndex("Make the total bold"));
    auto design = designLine(app, "Draw the cart").value_or("");
    EXPECT_EQ(design.find("revision=\\\""), std::string::npos) << design;
    EXPECT_NE(design.find("revision RN, where N is one past the highest revision among the boards there"),
              std::string::npos)
        << design;
    seen = app.drive({"notice", "The canvas folder didn't answer"});
    EXPECT_EQ(seen["notice"], "The canvas folder didn't answer, so Claude picks the revision: Draw the cart");
}

// Quitting while a design message waits for its listing: it leaves as the app goes,
// naming no revision (the folder, which holds R1A, wasn't listed), and the message sent
// after it follows.
TEST(ChatViewAccessibility, MessagesWaitingForACanvasListingLeaveInOrderWhenTheAppQuits) {
    StalledListings stalled(std::chrono::minutes(10));
    ChatApp app(FakeClaude::executable(), [](const std::filesystem::path& repo) {
        CanvasFiles::create("Home", ProjectFolder(repo));
        writeFile(repo / ".lumbra/canvas/Home/R1A-Cards.html", "<html></html>");
    });
    auto seen = app.drive(stalled.design("quit"));
    EXPECT_EQ(seen["notices"].size(), 2u) << seen["notices"];
    auto ended = app.ended(eventWait);
    ASSERT_TRUE(ended) << "Ctrl+Q ends the app";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
    // The agent runs on and hands Claude Code what the app wrote before it went.
    ASSERT_TRUE(runLoopUntil([&] { return app.stdinHas("Make the total bold"); })) << readFile(app.home.path() / "app.log");
    auto design = app.stdinIndex("Draw the cart");
    ASSERT_TRUE(design) << "the design message is not lost";
    EXPECT_LT(*design, *app.stdinIndex("Make the total bold"));
    auto line = designLine(app, "Draw the cart").value_or("");
    EXPECT_EQ(line.find("revision=\\\""), std::string::npos) << line;
    EXPECT_NE(line.find("revision RN, where N"), std::string::npos) << line;
}
