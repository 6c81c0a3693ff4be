// Our launch against the real Claude Code CLI (the npm package set-up installs), with
// an empty HOME and no credentials: it runs offline and answers "Not logged in", which
// is enough to check that it takes our arguments and input and speaks the lines we
// parse.
#include <gtest/gtest.h>

#include <fstream>

#include "Claude/ChatRun.h"
#include "Claude/ChatTranscript.h"
#include "Claude/ClaudeLocator.h"
#include "Claude/ClaudeProcess.h"
#include "Claude/LumbraTools.h"
#include "Support/UUID.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

using test::ScopedEnv;

std::filesystem::path realClaude() { return std::filesystem::path(LUMBRA_SOURCE_DIR) / "node_modules/.bin/claude"; }

// Nothing may reach the network: no credentials, an API address nobody listens on,
// no optional traffic, and a network namespace of its own where one can be made.
struct Offline {
    ScopedEnv apiKey{"ANTHROPIC_API_KEY", std::nullopt}, authToken{"ANTHROPIC_AUTH_TOKEN", std::nullopt},
        oauth{"CLAUDE_CODE_OAUTH_TOKEN", std::nullopt}, configDir{"CLAUDE_CONFIG_DIR", std::nullopt},
        bedrock{"CLAUDE_CODE_USE_BEDROCK", std::nullopt}, vertex{"CLAUDE_CODE_USE_VERTEX", std::nullopt},
        baseURL{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"}, quiet{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
        noUpdates{"DISABLE_AUTOUPDATER", "1"};
};

class RealClaude : public ::testing::TestWithParam<std::string> {};

TEST_P(RealClaude, TakesOurLaunchAndSpeaksOurLines) {
    if (!ClaudeLocator::isExecutable(realClaude())) GTEST_SKIP() << "the Claude Code npm package isn't installed";
    const std::string mode = GetParam();
    test::IsolatedHome home;
    Offline offline;
    test::TempDir project, tools;

    // Passes our argument vector through unchanged and keeps a copy of every output line.
    auto output = tools / "output.jsonl";
    auto wrapper = tools / "claude";
    std::ofstream(wrapper) << "#!/bin/sh\n"
                           << "run=\nif unshare -n true 2>/dev/null; then run='unshare -n'; fi\n"
                           << "$run '" << realClaude().string() << "' \"$@\" | tee '" << output.string() << "'\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);

    ClaudeLaunch launch;
    launch.executable = wrapper;
    launch.directory = project.path();
    launch.sessionID = UUID::random().lowercase();
    launch.permissionMode = mode;
    launch.partialMessages = true;
    launch.appendSystemPrompt = "Answer briefly.";
    // A server that fails at once: the CLI must take the document and go on without it.
    launch.mcpConfigs = {LumbraTools::config("/bin/false", project.path().string())};

    std::vector<ClaudeEvent> events;
    bool ended = false;
    ClaudeProcess process(launch, [&](const ClaudeEvent& event) { events.push_back(event); }, [&] { ended = true; });
    std::exception_ptr startError;
    bool started = false;
    process.start([&](std::exception_ptr error) {
        startError = error;
        started = true;
    });
    process.send("Hello");
    auto hasResult = [&] {
        for (const auto& event : events)
            if (event.as<ClaudeEvent::Result>()) return true;
        return ended;
    };
    ASSERT_TRUE(test::runLoopUntil(hasResult, test::eventWait)) << process.stderrText();
    ASSERT_TRUE(started);
    ASSERT_FALSE(startError);
    process.close();
    ASSERT_TRUE(test::runLoopUntil([&] { return ended; }, test::eventWait));

    // Every line it printed is a JSON object with a type.
    std::ifstream lines(output);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        auto value = JSONValue::parse(line);
        ASSERT_TRUE(value && value->object() && value->operator[]("type").stringIf()) << line;
    }
    EXPECT_GT(count, 2);

    const ClaudeEvent::Started* init = nullptr;
    const ClaudeEvent::Assistant* assistant = nullptr;
    const ClaudeEvent::Result* result = nullptr;
    for (const auto& event : events) {
        if (!init) init = event.as<ClaudeEvent::Started>();
        if (!assistant) assistant = event.as<ClaudeEvent::Assistant>();
        if (!result) result = event.as<ClaudeEvent::Result>();
    }
    ASSERT_TRUE(init);
    EXPECT_EQ(init->info.sessionID, launch.sessionID);
    EXPECT_EQ(init->info.permissionMode, mode);
    EXPECT_EQ(init->info.cwd, project.path().string());
    ASSERT_TRUE(assistant);
    EXPECT_FALSE(assistant->blocks.empty());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->result.isError);
    EXPECT_EQ(result->result.sessionID, launch.sessionID);

    // It kept the session where a later start resumes it from.
    std::string folder = project.path().string();
    for (char& c : folder)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".claude/projects" / folder / (launch.sessionID + ".jsonl")));
}

INSTANTIATE_TEST_SUITE_P(PermissionModes, RealClaude, ::testing::Values("default", "plan"));

// The real CLI where the locator looks first, in a network namespace of its own where
// one can be made.
void installOfflineClaude(const std::filesystem::path& home) {
    auto wrapper = home / ".local/bin/claude";
    std::filesystem::create_directories(wrapper.parent_path());
    std::ofstream(wrapper) << "#!/bin/sh\n"
                           << "if unshare -n true 2>/dev/null; then exec unshare -n '" << realClaude().string()
                           << "' \"$@\"; fi\nexec '" << realClaude().string() << "' \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
}

std::vector<std::string> noticesOf(const ChatLog& log) {
    std::vector<std::string> notices;
    for (const auto& item : log.items())
        if (auto* notice = item.as<ChatItem::Notice>()) notices.push_back(notice->text);
    return notices;
}

// A chat run driving the real CLI: what it saves of the session rebuilds the chat, also
// for a project folder whose name holds a letter outside ASCII and a space.
TEST(RealClaudeTranscript, RestoresThePersonsMessageAndTheReply) {
    if (!ClaudeLocator::isExecutable(realClaude())) GTEST_SKIP() << "the Claude Code npm package isn't installed";
    test::IsolatedHome home;
    Offline offline;
    test::TempDir temp;
    auto folder = temp / "proj\u00E9 ct";
    std::filesystem::create_directories(folder);
    installOfflineClaude(home.path());

    Project shop = Project::make(UUID::random(), "shop", folder.string(), Date::now());
    Chat chat = Chat::make(shop.id, UUID::random().lowercase(), "New chat", Date::now());
    ChatLog live;
    {
        ChatRun run(chat, shop);
        run.send("Hello there");
        ASSERT_TRUE(test::runLoopUntil([&] { return !run.state().isWorking; }, test::eventWait));
        chat = run.chat();
        live = run.log();
        run.close();
    }
    ASSERT_TRUE(chat.started);

    ChatRun restored(chat, shop);
    ASSERT_TRUE(test::runLoopUntil([&] { return !restored.isRestoring(); }, test::eventWait));
    const auto& items = restored.log().items();
    ASSERT_GE(items.size(), 2u);
    ASSERT_TRUE(items[0].as<ChatItem::User>());
    EXPECT_EQ(items[0].as<ChatItem::User>()->text, "Hello there");
    const ChatItem::Assistant* reply = nullptr;
    for (const auto& item : items)
        if (!reply) reply = item.as<ChatItem::Assistant>();
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->text.empty());
    // What the person saw live is what comes back.
    const ChatItem::Assistant* liveReply = nullptr;
    for (const auto& item : live.items())
        if (!liveReply) liveReply = item.as<ChatItem::Assistant>();
    ASSERT_TRUE(liveReply);
    EXPECT_EQ(reply->text, liveReply->text);

    // The next message resumes the same session: Claude Code finds it, and no notice
    // says the conversation is gone.
    restored.send("Once more");
    ASSERT_TRUE(test::runLoopUntil([&] { return restored.process() && !restored.state().isWorking; }, test::eventWait));
    ASSERT_TRUE(restored.process());
    auto arguments = restored.process()->launch().arguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--resume"), arguments.end());
    for (const auto& notice : noticesOf(restored.log())) {
        EXPECT_EQ(notice.find("No conversation found"), std::string::npos) << notice;
        EXPECT_NE(notice, ChatRun::missingTranscriptNotice);
    }
    restored.close();
}

// A started chat whose transcript is gone: the real CLI takes the same id as a new
// session, rather than answering that it found no conversation.
TEST(RealClaudeTranscript, AChatWhoseTranscriptIsGoneGoesOn) {
    if (!ClaudeLocator::isExecutable(realClaude())) GTEST_SKIP() << "the Claude Code npm package isn't installed";
    test::IsolatedHome home;
    Offline offline;
    test::TempDir project;
    installOfflineClaude(home.path());
    Project shop = Project::make(UUID::random(), "shop", project.path().string(), Date::now());
    Chat chat = Chat::make(shop.id, UUID::random().lowercase(), "Old chat", Date::now());
    chat.started = true;

    ChatRun run(chat, shop);
    run.send("Hello again");
    ASSERT_TRUE(test::runLoopUntil([&] { return run.process() && !run.state().isWorking; }, test::eventWait));
    auto notices = noticesOf(run.log());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front(), ChatRun::missingTranscriptNotice);
    for (const auto& notice : notices) EXPECT_EQ(notice.find("No conversation found"), std::string::npos) << notice;
    EXPECT_TRUE(ChatTranscript::find(chat.id, project.path(), home.path()));
    run.close();
}

}  // namespace
}  // namespace lumbra
