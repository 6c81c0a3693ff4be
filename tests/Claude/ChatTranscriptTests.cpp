#include <gtest/gtest.h>

#include "Chat/ChatOp.h"
#include "Claude/ChatTranscript.h"
#include "Support/UUID.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

const std::string session = "5b1f3c2e-8d4a-4e6b-9c1d-2a7f0e9b3c48";

ClaudeEvent closingResult() {
    return ClaudeEvent{ClaudeEvent::Result{ClaudeTurnResult{false, "success", std::nullopt, std::nullopt, session}}};
}

std::vector<std::string> userTexts(const ChatLog& log) {
    std::vector<std::string> out;
    for (const auto& item : log.items())
        if (auto* user = item.as<ChatItem::User>()) out.push_back(user->id + ":" + user->text);
    return out;
}

TEST(ChatTranscript, FileNameFollowsTheRealProjectPath) {
    test::TempDir temp;
    auto real = temp / "wéb.site 2";
    std::filesystem::create_directories(real);
    std::filesystem::create_directory_symlink(real, temp / "link");
    std::filesystem::path home = "/home/ana";
    auto expectedFolder = ChatTranscript::folderName(real.string());
    EXPECT_TRUE(expectedFolder.ends_with("-wéb-site-2")) << expectedFolder;

    EXPECT_EQ(ChatTranscript::file(session, temp / "link", home),
              home / ".claude/projects" / expectedFolder / (session + ".jsonl"));
    // A folder that is gone keeps its path as given.
    EXPECT_EQ(ChatTranscript::file(session, "/gone/my_app", home),
              home / ".claude/projects/-gone-my-app" / (session + ".jsonl"));
    EXPECT_EQ(ChatTranscript::folderName("/Users/me/web.site"), "-Users-me-web-site");
    // Letters of other scripts and other numbers stay; a combined character counts once.
    EXPECT_EQ(ChatTranscript::folderName("/проект/٣/e\u0301!"), "-проект-٣-e\u0301-");
}

TEST(ChatTranscript, ASessionIDThatIsNoUUIDNamesNoFile) {
    test::IsolatedHome home;
    for (const char* id : {"../../etc/passwd", "", "5b1f3c2e", "5b1f3c2e-8d4a-4e6b-9c1d-2a7f0e9b3c48/../x"}) {
        EXPECT_FALSE(ChatTranscript::file(id, "/tmp", home.path())) << id;
        EXPECT_EQ(ChatTranscript::restore(id, "/tmp", home.path()), ChatLog()) << id;
    }
}

TEST(ChatTranscript, UnreadableFilesGiveAnEmptyLog) {
    test::IsolatedHome home;
    test::TempDir project;
    // Missing.
    EXPECT_EQ(ChatTranscript::restore(session, project.path(), home.path()), ChatLog());
    auto file = *ChatTranscript::file(session, project.path(), home.path());
    // Not UTF-8.
    test::writeFile(file, "{\"type\":\"user\",\"message\":{\"content\":\"caf\xe9\"}}\n");
    EXPECT_EQ(ChatTranscript::restore(session, project.path(), home.path()), ChatLog());
    // Empty but readable: only the closing result.
    test::writeFile(file, "");
    ChatLog closed;
    closed.apply(closingResult());
    EXPECT_EQ(ChatTranscript::restore(session, project.path(), home.path()), closed);
}

TEST(ChatTranscript, KeepsThePersonsMessagesAndWhatTheAssistantDid) {
    const std::string text = R"(
{"type":"user","message":{"role":"user","content":"Fix the cart."}}
not json at all
[1,2]
{"type":"user","message":{"role":"user","content":"<command-name>/clear</command-name>"}}
{"type":"user","message":{"role":"user","content":"<lumbra-library-item name=\"Plan\">the plan</lumbra-library-item>\nUse this."}}
{"type":"user","isSidechain":true,"message":{"role":"user","content":"From a subagent."}}
{"type":"user","isSidechain":false,"message":{"role":"user","content":"Not a sidechain."}}
{"type":"user","isMeta":true,"message":{"role":"user","content":"Caveat: meta."}}
{"type":"user","isMeta":"true","message":{"role":"user","content":"A string isn't true."}}
{"type":7,"message":{"content":"No string type."}}
{"type":"assistant","message":{"id":"msg_1","role":"assistant","content":[{"type":"text","text":"Looking."},{"type":"tool_use","id":"tool_1","name":"Read","input":{"file_path":"cart.js"}}]}}
{"type":"assistant","isSidechain":true,"message":{"id":"msg_2","role":"assistant","content":[{"type":"text","text":"Sidechain reply."}]}}
{"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"tool_1","content":"total = 0"}]}}
{"type":"system","subtype":"init","session_id":"x","cwd":"/","model":"m","permissionMode":"default"}
{"type":"result","subtype":"success","is_error":false,"session_id":"x"}
{"type":"summary","summary":"Cart fix"}
{"type":"attachment","attachment":{"type":"date"}}
{"type":"user","message":{"role":"user","content":"Thanks."}}
)";
    ChatLog log = ChatTranscript::replay(text, session);
    EXPECT_EQ(userTexts(log),
              (std::vector<std::string>{"user-1:Fix the cart.",
                                        "user-2:<lumbra-library-item name=\"Plan\">the plan</lumbra-library-item>\nUse this.",
                                        "user-3:Not a sidechain.", "user-4:A string isn't true.", "user-5:Thanks."}));

    // The same log, built by hand from the lines that count.
    ChatLog expected;
    for (const char* message : {"Fix the cart.",
                                "<lumbra-library-item name=\"Plan\">the plan</lumbra-library-item>\nUse this.",
                                "Not a sidechain.", "A string isn't true."})
        expected.apply(ChatOp{ChatOp::User{message}});
    expected.apply(*ClaudeEvent::parse(
        R"({"type":"assistant","message":{"id":"msg_1","role":"assistant","content":[{"type":"text","text":"Looking."},{"type":"tool_use","id":"tool_1","name":"Read","input":{"file_path":"cart.js"}}]}})"));
    expected.apply(*ClaudeEvent::parse(
        R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"tool_1","content":"total = 0"}]}})"));
    expected.apply(ChatOp{ChatOp::User{"Thanks."}});
    expected.apply(closingResult());
    EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace lumbra
