/*
 * Checks how a Claude Code session's JSONL transcript is located and turned back into a ChatLog. A
 * working directory becomes a folder name, file joins that with the session ID into a path, find
 * looks for an existing file there and then in the other project folders, and restore reads what
 * was found, while replay builds a log from text already in memory. A log that could be read
 * closes with one result event, which closingResult supplies for comparison. Tests that touch the
 * disk pass in the path of an IsolatedHome, so the transcripts they write stay below it.
 */
#include <gtest/gtest.h>

#include "Chat/ChatOp.h"
#include "Claude/ChatTranscript.h"
#include "Support/UUID.h"
#include "common/SurrogateEscapes.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

// Must be a well-formed UUID, since file gives no path for other IDs.
const std::string session = "5b1f3c2e-8d4a-4e6b-9c1d-2a7f0e9b3c48";

// The event that ends each expected log. It carries the ID the caller passed in, not one read from
// the transcript.
ClaudeEvent closingResult() {
    return ClaudeEvent{ClaudeEvent::Result{ClaudeTurnResult{false, "success", std::nullopt, std::nullopt, session}}};
}

// Gives "id:text" for the person's messages in log order and passes over other items, so one
// comparison covers numbering, text and order.
std::vector<std::string> userTexts(const ChatLog& log) {
    std::vector<std::string> out;
    for (const auto& item : log.items())
        if (auto* user = item.as<ChatItem::User>()) out.push_back(user->id + ":" + user->text);
    return out;
}

// Folder names as the Claude Code CLI (2.1.346) made them for these working directories.
TEST(ChatTranscript, FolderNamesAreClaudeCodes) {
    // Each "é" here is one UTF-16 unit but two UTF-8 bytes. The last case's path is 14 + 100 + 1 +
    // 90 = 205 units long, so five are cut and 186 dashes follow the 14-character start.
    std::string e100, e90;
    for (int i = 0; i < 100; ++i) e100 += "\u00E9";
    for (int i = 0; i < 90; ++i) e90 += "\u00E9";
    // "/tmp/cchome/" takes 12 characters, the a's 120 and the slash 1, which leaves 67 of the 200
    // for the b's.
    const std::string a120(120, 'a'), b120(120, 'b');
    struct Case {
        std::string path, name;
    } cases[] = {
        {"/Users/me/web.site", "-Users-me-web-site"},
        // Only ASCII letters and digits stay: "é" and the space become "-".
        {"/srv/proj\u00E9 ct/sub", "-srv-proj--ct-sub"},
        // Counted in UTF-16 code units: an emoji gives two, a combining accent one.
        {"/tmp/cchome/e\U0001F600x/aee\u0301b", "-tmp-cchome-e--x-aee-b"},
        {"/\u043F\u0440\u043E\u0435\u043A\u0442/\u0663/e\u0301!", "----------e--"},
        // Exactly 200 stays whole; longer is cut at 200 and followed by the path's hash.
        {"/w/" + std::string(197, 'x'), "-w-" + std::string(197, 'x')},
        {"/tmp/cchome/" + a120 + "/" + b120, "-tmp-cchome-" + a120 + "-" + std::string(67, 'b') + "-eykdq2"},
        // A hash that is negative as a 32-bit number is written as its magnitude.
        {"/tmp/cchome/n/" + e100 + "/" + e90, "-tmp-cchome-n-" + std::string(186, '-') + "-vh31tn"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(ChatTranscript::folderName(path), name) << path;
}

TEST(ChatTranscript, FileFollowsTheRealProjectPathInClaudeCodesFolder) {
    test::IsolatedHome home;
    test::TempDir temp;
    auto real = temp / "w\u00E9b.site 2";
    std::filesystem::create_directories(real);
    // The lookup below goes through the link while the expected name comes from the target, so it
    // matches only if the link is resolved first.
    std::filesystem::create_directory_symlink(real, temp / "link");
    auto expectedFolder = ChatTranscript::folderName(real.string());
    // The temporary folder's own path differs between runs, so only the end is fixed: "é", the dot
    // and the space each turn into one dash.
    EXPECT_TRUE(expectedFolder.ends_with("-w-b-site-2")) << expectedFolder;

    EXPECT_EQ(ChatTranscript::file(session, temp / "link", home.path()),
              home.path() / ".claude/projects" / expectedFolder / (session + ".jsonl"));
    // A folder that is gone keeps its path as given.
    EXPECT_EQ(ChatTranscript::file(session, "/gone/my_app", home.path()),
              home.path() / ".claude/projects/-gone-my-app" / (session + ".jsonl"));
    // CLAUDE_CONFIG_DIR takes the place of ~/.claude; set but empty, it doesn't.
    {
        // Lives only in this block, so the empty value set below is tested by itself.
        test::ScopedEnv config("CLAUDE_CONFIG_DIR", (temp / "config").string());
        EXPECT_EQ(ChatTranscript::file(session, "/gone/my_app", home.path()),
                  temp / "config/projects/-gone-my-app" / (session + ".jsonl"));
    }
    test::ScopedEnv empty("CLAUDE_CONFIG_DIR", "");
    EXPECT_EQ(ChatTranscript::file(session, "/gone/my_app", home.path()),
              home.path() / ".claude/projects/-gone-my-app" / (session + ".jsonl"));
}

TEST(ChatTranscript, FindsTheSessionInAnyProjectFolder) {
    test::IsolatedHome home;
    test::TempDir project;
    auto projects = home.path() / ".claude/projects";
    // None anywhere.
    EXPECT_FALSE(ChatTranscript::find(session, project.path(), home.path()));
    std::filesystem::create_directories(projects / "-elsewhere");
    // A folder that holds only another session's transcript must not count as a match.
    test::writeFile(projects / "-elsewhere" / "other.jsonl", "");
    EXPECT_FALSE(ChatTranscript::find(session, project.path(), home.path()));

    // Kept under another folder name (a moved project, another naming rule): found there.
    const std::string line = R"({"type":"user","message":{"role":"user","content":"Hello."}})";
    // This folder name can't be derived from the project's path, so only a search through all
    // project folders can reach the file.
    test::writeFile(projects / "-old-place" / (session + ".jsonl"), line + "\n");
    EXPECT_EQ(ChatTranscript::find(session, project.path(), home.path()),
              projects / "-old-place" / (session + ".jsonl"));
    EXPECT_EQ(userTexts(ChatTranscript::restore(session, project.path(), home.path())),
              std::vector<std::string>{"user-1:Hello."});

    // The project's own folder comes first.
    auto own = *ChatTranscript::file(session, project.path(), home.path());
    // The file is empty while the one in -old-place has a message. It still wins, because the
    // choice goes by folder and not by content.
    test::writeFile(own, "");
    EXPECT_EQ(ChatTranscript::find(session, project.path(), home.path()), own);

    // Under CLAUDE_CONFIG_DIR only that folder counts.
    test::TempDir config;
    // Both transcripts under the home folder still exist here, so finding nothing shows that
    // ~/.claude is no longer searched.
    test::ScopedEnv variable("CLAUDE_CONFIG_DIR", config.path().string());
    EXPECT_FALSE(ChatTranscript::find(session, project.path(), home.path()));
    // "-x" isn't the project's own folder name either: the search through other folders works the
    // same below the configured folder.
    test::writeFile(config / "projects/-x" / (session + ".jsonl"), line + "\n");
    EXPECT_EQ(userTexts(ChatTranscript::restore(session, project.path(), home.path())),
              std::vector<std::string>{"user-1:Hello."});
}

TEST(ChatTranscript, ASessionIDThatIsNoUUIDNamesNoFile) {
    test::IsolatedHome home;
    // The last ID starts with a valid UUID, so the whole string has to match and not just its
    // beginning. Otherwise the rest would become part of the path.
    for (const char* id : {"../../etc/passwd", "", "5b1f3c2e", "5b1f3c2e-8d4a-4e6b-9c1d-2a7f0e9b3c48/../x"}) {
        EXPECT_FALSE(ChatTranscript::file(id, "/tmp", home.path())) << id;
        // The log is wholly empty, without the closing result that even an empty transcript gets.
        EXPECT_EQ(ChatTranscript::restore(id, "/tmp", home.path()), ChatLog()) << id;
    }
}

TEST(ChatTranscript, UnreadableFilesGiveAnEmptyLog) {
    test::IsolatedHome home;
    test::TempDir project;
    // Missing.
    EXPECT_EQ(ChatTranscript::restore(session, project.path(), home.path()), ChatLog());
    // The path is worked out without the file being there, so it can be dereferenced before
    // anything is written.
    auto file = *ChatTranscript::file(session, project.path(), home.path());
    // Not UTF-8.
    test::writeFile(file, "{\"type\":\"user\",\"message\":{\"content\":\"caf\xe9\"}}\n");
    // One bad byte discards the whole transcript, including the closing result. That is how an
    // unreadable file differs from the empty one below.
    EXPECT_EQ(ChatTranscript::restore(session, project.path(), home.path()), ChatLog());
    // Empty but readable: only the closing result.
    test::writeFile(file, "");
    ChatLog closed;
    closed.apply(closingResult());
    EXPECT_EQ(ChatTranscript::restore(session, project.path(), home.path()), closed);
}

// Claude Code writes its transcript with JavaScript's JSON writer, a lone surrogate as an
// escape: each reads as U+FFFD, and the rest of its line stays.
TEST(ChatTranscript, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    test::IsolatedHome home;
    test::TempDir project;
    std::string text;
    std::vector<std::string> expected;
    int message = 0;
    for (const auto& c : test::surrogateCases()) {
        for (std::size_t i = 0; i < c.escaped.size(); ++i) {
            const auto& escaped = c.escaped[i];
            // The escape is pasted into the JSON as it stands, so the parser meets the backslash
            // sequence itself and not a character already decoded.
            text += R"({"type":"user","message":{"role":"user","content":")" + escaped + "\"}}\n";
            // The counter gives each reply an ID of its own, m1, m2 and so on, so no two lines
            // speak of the same message.
            text += R"({"type":"assistant","message":{"id":"m)" + std::to_string(++message) +
                    R"(","role":"assistant","content":[{"type":"text","text":")" + escaped + "\"}]}}\n";
            // escaped and read run in parallel: read[i] is the text that escaped[i] must give,
            // whether the person or the assistant wrote it.
            expected.push_back("user:" + c.read[i]);
            expected.push_back("assistant:" + c.read[i]);
        }
    }
    test::writeFile(*ChatTranscript::file(session, project.path(), home.path()), text);
    std::vector<std::string> read;
    const ChatLog log = ChatTranscript::restore(session, project.path(), home.path());
    // Both kinds go into one list with a prefix, so a lost line, a swapped pair or a wrong speaker
    // shows up as a difference.
    for (const auto& item : log.items()) {
        if (auto* user = item.as<ChatItem::User>()) read.push_back("user:" + user->text);
        if (auto* assistant = item.as<ChatItem::Assistant>()) read.push_back("assistant:" + assistant->text);
    }
    EXPECT_EQ(read, expected);
}

TEST(ChatTranscript, KeepsThePersonsMessagesAndWhatTheAssistantDid) {
    // The text opens with a line feed, so its first line is blank and has to be skipped too. Of
    // the flags, only the JSON value true drops a line: isSidechain false and isMeta as the string
    // "true" both leave theirs in.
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
    // Dropped lines use up no number: the subagent's message stands between the second and third
    // kept ones, yet these are user-2 and user-3. The tool result has type "user" as well but
    // isn't listed as something the person said.
    EXPECT_EQ(userTexts(log),
              (std::vector<std::string>{"user-1:Fix the cart.",
                                        "user-2:<lumbra-library-item name=\"Plan\">the plan</lumbra-library-item>\nUse this.",
                                        "user-3:Not a sidechain.", "user-4:A string isn't true.", "user-5:Thanks."}));

    // The same log, built by hand from the lines that count.
    ChatLog expected;
    // What the person typed is applied as a ChatOp, while the assistant's line and the tool result
    // are applied as parsed events. The order must follow the transcript, since whole logs are
    // compared.
    for (const char* message : {"Fix the cart.",
                                "<lumbra-library-item name=\"Plan\">the plan</lumbra-library-item>\nUse this.",
                                "Not a sidechain.", "A string isn't true."})
        expected.apply(ChatOp{ChatOp::User{message}});
    expected.apply(*ClaudeEvent::parse(
        R"({"type":"assistant","message":{"id":"msg_1","role":"assistant","content":[{"type":"text","text":"Looking."},{"type":"tool_use","id":"tool_1","name":"Read","input":{"file_path":"cart.js"}}]}})"));
    // Comes after the event that holds tool_1, the call this result refers to by its tool_use_id.
    expected.apply(*ClaudeEvent::parse(
        R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"tool_1","content":"total = 0"}]}})"));
    expected.apply(ChatOp{ChatOp::User{"Thanks."}});
    // Applied once and last. The transcript has a result line of its own before "Thanks.", and
    // that one must leave no trace in the log.
    expected.apply(closingResult());
    EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace lumbra
