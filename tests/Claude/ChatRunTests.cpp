#include <signal.h>

#include <fstream>
#include <thread>

#include "Chat/ProjectFolder.h"
#include "Claude/ChatTranscript.h"
#include "Claude/ClaudeProcessError.h"
#include "Claude/LumbraTools.h"
#include "ChatRunLoad.h"
#include "ChatRunSupport.h"

namespace lumbra {
namespace {

using test::ChatRunTest;
using test::json;

// Compared whole with the state's startError, so a change to the wording, even to the spacing, has
// to be made here too.
const std::string installError =
    "Claude couldn't start: Claude Code isn't installed. Install it from "
    "https://docs.anthropic.com/en/docs/claude-code/setup, then try again.";

// A value that isn't a string becomes an empty one instead of being left out, so flags and their
// values stay next to each other for hasPair. A header without an argv array, such as one for a
// launch that hasn't happened, gives an empty list: hasPair is then false and count is 0.
std::vector<std::string> argv(const JSONValue& header) {
    std::vector<std::string> out;
    if (auto* array = header["argv"].array())
        for (const auto& value : *array) out.push_back(value.string().value_or(""));
    return out;
}

// The bound is written as i + 1 < size because size - 1 would wrap round on an empty list. For
// {"--resume", "abc"} only i = 0 is looked at, and a flag in last place has no value and so
// doesn't match.
bool hasPair(const std::vector<std::string>& arguments, const std::string& flag, const std::string& value) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == flag && arguments[i + 1] == value) return true;
    return false;
}

// Only whole arguments are counted, so "--resume=abc" wouldn't count as "--resume". The tests use
// it to show that a flag is absent (0) or given just once (1), which hasPair can't tell.
std::size_t count(const std::vector<std::string>& arguments, const std::string& flag) {
    return static_cast<std::size_t>(std::count(arguments.begin(), arguments.end(), flag));
}

// The standard-input lines of one kind, parsed.
std::vector<JSONValue> linesOfType(const std::vector<std::string>& lines, const std::string& type) {
    // Lines that don't parse are skipped, and the rest keep the order in which the child read
    // them. The tests rely on that order when they look at responses[0], responses[1] and so on.
    std::vector<JSONValue> out;
    for (const auto& line : lines)
        if (auto value = JSONValue::parse(line); value && (*value)["type"].string() == type) out.push_back(*value);
    return out;
}

// There are two levels named "response": the outer one carries the subtype and the request's id,
// the inner one the decision. The tests compare the whole object, so a field too many in what the
// run writes fails as surely as one missing.
JSONValue controlResponse(const std::string& requestID, JSONValue response) {
    return JSONValue::object(
        {{"type", "control_response"},
         {"response", JSONValue::object({{"subtype", "success"}, {"request_id", requestID}, {"response", response}})}});
}

// An allowed request gets its input back even when nothing in it changed: allowing
// {"command":"ls"} is answered with that same object as updatedInput.
JSONValue allowWith(JSONValue input) { return JSONValue::object({{"behavior", "allow"}, {"updatedInput", input}}); }

// All three values are pasted in as they are: id and tool must need no JSON escaping, and input
// must already be JSON on a single line, since a script has one command per line. No line break is
// added at the end, so the caller puts one before the next command.
std::string permissionLine(const std::string& id, const std::string& tool, const std::string& input) {
    return "print {\"type\":\"control_request\",\"request_id\":\"" + id +
           "\",\"request\":{\"subtype\":\"can_use_tool\",\"tool_name\":\"" + tool + "\",\"input\":" + input + "}}";
}


// The chat's own id serves as the session id throughout. The first launch creates the session with
// --session-id and later ones pick it up with --resume, and a launch carries one of the two flags,
// not both.
TEST_F(ChatRunTest, FirstSendStartsTheSessionALaterLaunchResumesIt) {
    fake.script("init\nwait \"type\":\"user\"\nreply Hi there.\nresult\nexit 0\n");
    auto& run = make();
    run.systemPrompt = "Be brief.";
    // The white space around the text is trimmed before anything else happens to it: the log, the
    // title and the line the child reads all have "Hello".
    run.send("   Hello\n");

    // Recorded and reported before send returns: the op, then the state.
    ASSERT_EQ(recorder.updates.size(), 2u);
    EXPECT_EQ(recorder.updates[0], (ChatUpdate{ChatOp{ChatOp::User{"Hello"}}}));
    auto* state = recorder.updates[1].as<ChatState>();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isWorking);
    EXPECT_TRUE(state->chat.started);
    EXPECT_EQ(state->chat.title, Chat::titleFrom("Hello"));
    EXPECT_EQ(state->chat.updatedAt, test::fixedNow);
    EXPECT_EQ(run.status(), ChatStatus::working);

    ASSERT_TRUE(waitForResults(1));
    // The child exits after its turn: idle, so no notice, but pending items dropped and the state reported.
    ASSERT_TRUE(waitForIdleWithoutProcess());
    EXPECT_EQ(recorder.ops().back(), (ChatOp{ChatOp::DropPending{}}));
    EXPECT_TRUE(recorder.updates.back().as<ChatState>());

    auto first = argv(fake.header(0));
    EXPECT_TRUE(hasPair(first, "--session-id", run.chat().id));
    EXPECT_EQ(count(first, "--resume"), 0u);
    EXPECT_TRUE(hasPair(first, "--permission-mode", "default"));
    EXPECT_TRUE(hasPair(first, "--append-system-prompt", "Be brief."));
    EXPECT_EQ(count(first, "--include-partial-messages"), 1u);
    // mcpExecutable isn't set yet, so the launch has no MCP configuration. It is set below,
    // between the two launches, and the second one then carries the flag once.
    EXPECT_EQ(count(first, "--mcp-config"), 0u);
    EXPECT_EQ(fake.header(0)["cwd"].string(), projectDir.path().string());
    auto users = linesOfType(fake.stdinLines(), "user");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["message"]["content"].string(), "Hello");

    // The first child is gone by now, so this script is for the next launch, whose record is
    // fake.header(1).
    fake.script("echo\n");
    run.mcpExecutable = "/opt/lumbra/lumbra-agent";
    run.send("And now?");
    ASSERT_TRUE(waitForResults(2));
    auto second = argv(fake.header(1));
    EXPECT_TRUE(hasPair(second, "--resume", run.chat().id));
    EXPECT_EQ(count(second, "--session-id"), 0u);
    ASSERT_EQ(count(second, "--mcp-config"), 1u);
    EXPECT_TRUE(hasPair(second, "--mcp-config", LumbraTools::config("/opt/lumbra/lumbra-agent", project.path)));
    // The title comes from the first message and stays: "And now?" doesn't replace it.
    EXPECT_EQ(run.chat().title, Chat::titleFrom("Hello"));
    EXPECT_FALSE(run.state().isWorking);
    EXPECT_EQ(recorder.mirrorMismatches, 0);
}

// The child reads both messages before it ends its turn, so two sends give a single result. If the
// run held the second message back until the first turn was over, the child would wait for it
// without end and the test would time out.
TEST_F(ChatRunTest, ASecondMessageDuringATurnIsWrittenToTheSameChild) {
    fake.script("init\nwait \"type\":\"user\"\nwait \"type\":\"user\"\nreply Both read.\nresult\n");
    auto& run = make();
    run.send("one");
    run.send("two");
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(linesOfType(fake.stdinLines(), "user").size(), 2u);
    // A null second header means that no second child was launched for the second message.
    EXPECT_TRUE(fake.header(1).isNull());
    EXPECT_EQ(run.log().items().front().id(), "user-1");
}

// The texts cover the empty string, blanks, line breaks, a tab and a carriage return. None may
// launch a child or mark the chat as started, since a started chat is resumed rather than created
// at its next launch.
TEST_F(ChatRunTest, BlankTextsChangeNothing) {
    auto& run = make();
    for (const char* text : {"", "   ", "\n\n", " \t\r\n "}) run.send(text);
    EXPECT_TRUE(recorder.updates.empty());
    EXPECT_FALSE(run.process());
    EXPECT_FALSE(run.chat().started);
}

TEST_F(ChatRunTest, WithoutClaudeTheStateCarriesTheStartErrorAndNothingIsRecorded) {
    // With the entry in the home folder gone, the run is left with asking the login shell named by
    // SHELL, so both places have to fail before the error is reported.
    std::filesystem::remove(home.path() / ".local/bin/claude");
    // A login shell that knows no claude either.
    auto shell = home.path() / "shell";
    test::writeFile(shell, "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    test::ScopedEnv shellEnv("SHELL", shell.string());

    auto& run = make();
    Chat before = run.chat();
    run.send("Hello");
    // Unlike a send that finds Claude, this one may return before anything is reported, because
    // the shell has to be asked first. The single update that comes is a state; there is no op
    // before it.
    ASSERT_TRUE(waitFor([&] { return !recorder.updates.empty(); }));
    ASSERT_EQ(recorder.updates.size(), 1u);
    auto* state = recorder.updates[0].as<ChatState>();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->startError, installError);
    EXPECT_FALSE(state->isWorking);
    // The chat is just as it was, with neither title nor started changed, so a later send still
    // counts as its first.
    EXPECT_EQ(state->chat, before);
    EXPECT_TRUE(run.log().items().empty());
    EXPECT_FALSE(run.process());

    // A blank send leaves the error; the next real one clears it (here: sets it anew).
    run.send("  ");
    EXPECT_EQ(run.state().startError, installError);
}

TEST_F(ChatRunTest, TheLoginShellCanNameClaudeWithoutBlockingTheSend) {
    std::filesystem::remove(home.path() / ".local/bin/claude");
    auto shell = home.path() / "shell";
    // It names the fake for `command -v claude` and answers everything else as a shell would.
    test::writeFile(shell, "#!/bin/sh\ncase \"$3\" in *'command -v claude'*) echo '" +
                               test::FakeClaude::executable().string() + "' ;; *) exec /bin/sh \"$@\" ;; esac\n");
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    test::ScopedEnv shellEnv("SHELL", shell.string());

    auto& run = make();
    run.send("first");
    // This is sent without waiting for the first, so it can come while the shell is still being
    // asked. Both messages have to reach the one child in the order they were sent, and each gets
    // its own result.
    run.send("second");
    ASSERT_TRUE(waitForResults(2));
    EXPECT_FALSE(run.state().startError);
    auto users = linesOfType(fake.stdinLines(), "user");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1]["message"]["content"].string(), "second");
    EXPECT_TRUE(hasPair(argv(fake.header(0)), "--session-id", run.chat().id));
    // The shell's answer to the look-up must not end up as the child's PATH, which is asked for
    // separately.
    EXPECT_NE(fake.header(0)["env"]["PATH"].string(), test::FakeClaude::executable().string());
}

TEST_F(ChatRunTest, AStreamedTurnEndsAsTheLogItsEventsBuild) {
    // A recorded turn: thinking, streamed text, tool uses with their results, a
    // permission that is withdrawn, and the result.
    std::string script = "wait \"type\":\"user\"\n";
    std::vector<std::string> lines;
    std::ifstream fixture(test::fixturePath("claude-stream.jsonl"));
    for (std::string line; std::getline(fixture, line);) {
        if (line.empty()) continue;
        lines.push_back(line);
        // The check comes after the line is stored, so the result line itself is still replayed;
        // without it the turn wouldn't end and waitForResults would time out.
        if (json(line)["type"].string() == "result") break;  // the first turn only
    }
    for (const auto& line : lines) script += "print " + line + "\n";
    fake.script(script);

    auto& run = make();
    run.send("Fix the cart total.");
    ASSERT_TRUE(waitForResults(1));

    // The expected log is built straight from the same lines, without a process or a run. The user
    // message is applied by hand because it comes from send, not from the child. Lines that
    // ClaudeEvent doesn't parse are passed over, so they must leave no trace in the run's log
    // either.
    ChatLog expected;
    expected.apply(ChatOp{ChatOp::User{"Fix the cart total."}});
    for (const auto& line : lines)
        if (auto event = ClaudeEvent::parse(line)) expected.apply(*event);
    ChatLog actual = run.log();
    EXPECT_EQ(actual.items(), expected.items());
    EXPECT_EQ(actual.streaming(), expected.streaming());
    EXPECT_EQ(recorder.mirror, run.log());
    EXPECT_EQ(recorder.mirrorMismatches, 0);
    EXPECT_FALSE(run.state().isWorking);
    EXPECT_EQ(run.chat().updatedAt, test::fixedNow);

    // Two logs without content would be equal too, so this makes sure that the recorded turn
    // really holds a tool use and some assistant text.
    bool sawTool = false, sawText = false;
    for (const auto& item : run.log().items()) {
        sawTool |= item.as<ChatItem::Tool>() != nullptr;
        sawText |= item.as<ChatItem::Assistant>() != nullptr;
    }
    EXPECT_TRUE(sawTool && sawText);
}

TEST_F(ChatRunTest, PermissionsAreAskedAnsweredWithdrawnOrAllowedOnTheirOwn) {
    // All five requests are printed before the child waits for an answer, so the run has to keep
    // several open at once. perm-1 and perm-2 are left to the person, perm-3 is withdrawn, and
    // perm-4 (a write inside .lumbra) and perm-5 (a tool of our own) are allowed by the run.
    fake.script("init\nwait \"type\":\"user\"\n" +
                permissionLine("perm-1", "Bash", R"({"command":"ls"})") + "\n" +
                permissionLine("perm-2", "Bash", R"({"command":"rm -rf build"})") + "\n" +
                permissionLine("perm-3", "Read", R"({"file_path":"/etc/hosts"})") + "\n" +
                "print {\"type\":\"control_cancel_request\",\"request_id\":\"perm-3\"}\n" +
                permissionLine("perm-4", "Write", R"({"file_path":")" + project.path + R"(/.lumbra/notes.md","content":"x"})") + "\n" +
                permissionLine("perm-5", "mcp__lumbra__browser_open", R"({"url":"http://localhost:3000"})") + "\n" +
                "await-response perm-1\nawait-response perm-2\nreply Done.\nresult\n");
    auto& run = make();
    run.send("Clean up.");
    // The answers are awaited before the pending count because that count also passes through 2
    // when only perm-1 and perm-2 have come. perm-3's withdrawal is printed ahead of perm-4 and
    // perm-5, so once those two are answered it has been read.
    ASSERT_TRUE(waitForStdin([](const auto& lines) { return linesOfType(lines, "control_response").size() >= 2; }));
    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 2; }));

    // The withdrawn one is gone; the two of our own were answered without asking.
    auto pending = run.log().pending();
    EXPECT_EQ(pending[0].requestID, "perm-1");
    EXPECT_EQ(pending[1].requestID, "perm-2");
    // An open request decides the status: the turn is still going on here, yet the chat shows as
    // asking, not working.
    EXPECT_EQ(run.status(), ChatStatus::asking);
    // The write's is answered once its folder has said where it lands, so in either order.
    auto responses = linesOfType(fake.stdinLines(), "control_response");
    ASSERT_EQ(responses.size(), 2u);
    if (responses[0]["response"]["request_id"].string() == "perm-5") std::swap(responses[0], responses[1]);
    EXPECT_EQ(responses[0], controlResponse("perm-4", allowWith(json(R"({"file_path":")" + project.path +
                                                                    R"(/.lumbra/notes.md","content":"x"})"))));
    EXPECT_EQ(responses[1], controlResponse("perm-5", allowWith(json(R"({"url":"http://localhost:3000"})"))));

    run.answer("perm-1", ClaudePermissionDecision::allow());
    run.answer("perm-1", ClaudePermissionDecision::deny("Too late.", false));  // answered already
    run.answer("nope", ClaudePermissionDecision::allow());                      // no such request
    run.answer("perm-2", ClaudePermissionDecision::deny("Not the build folder.", true));
    ASSERT_TRUE(waitForResults(1));

    responses = linesOfType(fake.stdinLines(), "control_response");
    // Two answers came from the run and two from the person. The late answer to perm-1 and the one
    // to an unknown id wrote nothing, or there would be six.
    ASSERT_EQ(responses.size(), 4u);
    EXPECT_EQ(responses[2], controlResponse("perm-1", allowWith(json(R"({"command":"ls"})"))));
    EXPECT_EQ(responses[3], controlResponse("perm-2", json(R"({"behavior":"deny","message":"Not the build folder.","interrupt":true})")));

    // The requests the run allowed by itself are recorded as answered too, so whoever follows the
    // updates sees them settled like the others. The second value tells whether the request was
    // allowed, which is false for perm-2 alone.
    std::vector<ChatOp::Answered> answered;
    for (const auto& op : recorder.ops())
        if (auto* a = op.as<ChatOp::Answered>()) answered.push_back(*a);
    ASSERT_EQ(answered.size(), 4u);
    if (answered[0].requestID == "perm-5") std::swap(answered[0], answered[1]);
    std::vector<ChatOp::Answered> expected = {
        {"perm-4", true}, {"perm-5", true}, {"perm-1", true}, {"perm-2", false}};
    EXPECT_EQ(answered, expected);
    EXPECT_TRUE(run.log().pending().empty());
    EXPECT_EQ(recorder.mirrorMismatches, 0);
}

TEST_F(ChatRunTest, PlanModeSwitchesAndAnApprovedPlanComesBackEdited) {
    // The doubled backslash leaves a backslash and an n in the script, which JSON then reads as a
    // line break. planText is the plan after that step, the form in which the run saves it and
    // hands it on.
    const std::string plan = "# Sticky header\\n\\n1. Make the header sticky.";
    const std::string planText = "# Sticky header\n\n1. Make the header sticky.";
    // Each request waits for its answer before the next is printed, so there is one open plan at a
    // time. They cover, in order, an approval with an edited file, a denial, an approval with the
    // file missing and an input without a plan.
    fake.script("init\nwait \"type\":\"user\"\n" +
                permissionLine("plan-1", "ExitPlanMode", R"({"plan":")" + plan + R"(","extra":7})") + "\n" +
                "await-response plan-1\n" +
                permissionLine("plan-2", "ExitPlanMode", R"({"plan":")" + plan + R"("})") + "\n" +
                "await-response plan-2\n" +
                permissionLine("plan-3", "ExitPlanMode", R"({"plan":")" + plan + R"("})") + "\n" +
                "await-response plan-3\n" +
                permissionLine("plan-4", "ExitPlanMode", R"({"other":1})") + "\n" +
                "await-response plan-4\n" + "wait set_permission_mode\nresult\n");
    auto& run = make();
    std::vector<std::string> approved;
    run.onPlan = [&](const std::string& text, ChatRun&) { approved.push_back(text); };

    // Without a process only the state changes; the launch starts in plan mode.
    run.setPlanMode(true);
    ASSERT_EQ(recorder.updates.size(), 1u);
    EXPECT_TRUE(recorder.updates[0].as<ChatState>()->planMode);
    run.send("Plan the header.");
    // The child starts on its own time, so the lambda waits for its header first. Should the wait
    // run out, the header is null, the argument list is empty and this check fails.
    EXPECT_TRUE(hasPair(argv([&] {
                            waitFor([&] { return !fake.header(0).isNull(); });
                            return fake.header(0);
                        }()),
                        "--permission-mode", "plan"));

    // The plan is saved as it arrives; the person edits it and approves: the answer takes
    // the file's plan once it is read back.
    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 1; }));
    // The file is found from the plan's text. The first three requests carry the same text and so
    // share this one file, which is why it is written and removed anew for each case.
    auto file = ProjectFolder(projectDir.path()).planFile(planText);
    ASSERT_EQ(test::readFile(file), planText);
    test::writeFile(file, planText + "\n2. Test it.");
    recorder.updates.clear();
    run.answer("plan-1", ClaudePermissionDecision::allow());
    // Both updates are there as soon as answer returns, before the file has been read: first the
    // answered op, then a state with plan mode off. Only the line to the child has to wait for the
    // file.
    ASSERT_EQ(recorder.updates.size(), 2u);
    EXPECT_EQ(recorder.updates[0], (ChatUpdate{ChatOp{ChatOp::Answered{"plan-1", true}}}));
    ASSERT_TRUE(recorder.updates[1].as<ChatState>());
    EXPECT_FALSE(recorder.updates[1].as<ChatState>()->planMode);
    ASSERT_TRUE(waitFor([&] { return !approved.empty(); }));
    // onPlan is given the plan as the request had it, without the step added to the file; the
    // edited text goes to the child.
    EXPECT_EQ(approved, std::vector<std::string>{planText});

    // Denied: plan mode stays on, the file is not read.
    run.setPlanMode(true);
    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 1; }));
    std::filesystem::remove(file);
    run.answer("plan-2", ClaudePermissionDecision::deny("Not yet.", false));
    EXPECT_TRUE(run.state().planMode);

    // Approved with the file missing: the decision goes as given.
    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 1 && run.log().pending()[0].requestID == "plan-3"; }));
    // A plan is saved as it arrives and plan-3 has the same text as plan-2, so the file removed
    // above can be back and has to go again.
    std::filesystem::remove(file);
    run.answer("plan-3", ClaudePermissionDecision::allow());
    EXPECT_FALSE(run.state().planMode);

    // No plan string: no file, no change of plan mode.
    run.setPlanMode(true);
    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 1 && run.log().pending()[0].requestID == "plan-4"; }));
    run.answer("plan-4", ClaudePermissionDecision::allow());
    EXPECT_TRUE(run.state().planMode);
    run.setPlanMode(false);
    ASSERT_TRUE(waitForResults(1));

    auto responses = linesOfType(fake.stdinLines(), "control_response");
    ASSERT_EQ(responses.size(), 4u);
    // Only the plan is replaced by the file's text. The other fields of the request's input go
    // back untouched, here extra with its 7.
    EXPECT_EQ(responses[0], controlResponse("plan-1", allowWith(JSONValue::object(
                                                          {{"plan", planText + "\n2. Test it."}, {"extra", 7}}))));
    EXPECT_EQ(responses[1], controlResponse("plan-2", json(R"({"behavior":"deny","message":"Not yet.","interrupt":false})")));
    EXPECT_EQ(responses[2], controlResponse("plan-3", allowWith(JSONValue::object({{"plan", planText}}))));
    EXPECT_EQ(responses[3], controlResponse("plan-4", allowWith(json(R"({"other":1})"))));

    std::vector<std::string> modes;
    for (const auto& request : linesOfType(fake.stdinLines(), "control_request"))
        if (request["request"]["subtype"].string() == "set_permission_mode")
            modes.push_back(request["request"]["mode"].string().value_or(""));
    // Traced through the calls: the first setPlanMode came before there was a process and shows
    // only in the launch arguments. The two later switches on wrote "plan" each, and the last
    // switch off wrote "default". Approving plan-1 and plan-3 turned plan mode off in the state
    // without writing a mode.
    EXPECT_EQ(modes, (std::vector<std::string>{"plan", "plan", "default"}));
    // These are plan-1 and plan-3. The denied plan-2 and plan-4, which has no plan string, are not
    // handed to onPlan.
    EXPECT_EQ(approved.size(), 2u);
}

// The plan folder can't take the plan (a file stands where the project's ".lumbra"
// folder should, which stops root too): the chat says so and why right before the
// request, naming it, so whoever shows the request knows at once; a plain approval gives
// the plan as it came, one that carries the person's plan gives theirs, and only its
// plan text is taken from it.
TEST_F(ChatRunTest, APlanThatCantBeSavedIsToldAndApprovedAsThePersonSawIt) {
    const std::string plan = "# Header\\n\\n1. Stick it.";
    const std::string planText = "# Header\n\n1. Stick it.";
    test::writeFile(projectDir.path() / ".lumbra", "a file, not a folder");
    fake.script("init\nwait \"type\":\"user\"\n" +
                permissionLine("plan-1", "ExitPlanMode", R"({"plan":")" + plan + R"(","extra":7})") + "\n" +
                "await-response plan-1\n" +
                permissionLine("plan-2", "ExitPlanMode", R"({"plan":")" + plan + R"(","extra":7})") + "\n" +
                "await-response plan-2\nresult\n");
    auto& run = make();
    run.send("Plan the header.");
    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 1; }));
    const auto& items = run.log().items();
    // There must be at least two items before the one next to the last is looked at: the size is
    // unsigned, so size() - 2 would wrap round on a shorter log.
    ASSERT_GE(items.size(), 2u);
    ASSERT_TRUE(items.back().as<ChatItem::Permission>());
    const auto* notice = items[items.size() - 2].as<ChatItem::Notice>();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isError);
    // The notice carries the id of the request it belongs to, and isPlanUnsaved finds it by that
    // id.
    EXPECT_EQ(notice->unsavedPlan, "plan-1");
    EXPECT_TRUE(run.log().isPlanUnsaved("plan-1"));
    EXPECT_TRUE(notice->text.starts_with("The plan couldn't be saved: ")) << notice->text;
    // The text is checked only up to the colon, since what follows is the reason the folder
    // couldn't be created and its wording is left open.
    EXPECT_NE(notice->text.find("Could not create " + (projectDir.path() / ".lumbra").string() + ": "), std::string::npos)
        << notice->text;
    run.answer("plan-1", ClaudePermissionDecision::allow());

    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 1 && run.log().pending()[0].requestID == "plan-2"; }));
    run.answer("plan-2", ClaudePermissionDecision::allow(JSONValue::object(
                             {{"plan", planText + "\n2. Test it."}, {"extra", 8}, {"more", true}})));
    ASSERT_TRUE(waitForResults(1));
    auto responses = linesOfType(fake.stdinLines(), "control_response");
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0], controlResponse("plan-1", allowWith(JSONValue::object({{"plan", planText}, {"extra", 7}}))));
    // The decision came with extra 8 and a field named more, but the answer has the request's own
    // extra 7 and no more: apart from the plan, the input goes back as it was asked.
    EXPECT_EQ(responses[1], controlResponse("plan-2", allowWith(JSONValue::object(
                                                          {{"plan", planText + "\n2. Test it."}, {"extra", 7}}))));
}

// A plan file that isn't UTF-8 can't be read as a plan: the person's decision goes as
// given, and the turn goes on.
TEST_F(ChatRunTest, AnApprovedPlanWhoseFileIsNotUTF8GoesAsGiven) {
    fake.script("init\nwait \"type\":\"user\"\n" +
                permissionLine("plan-1", "ExitPlanMode", R"({"plan":"# Header\n\n1. Stick it."})") + "\n" +
                "await-response plan-1\nreply Done.\nresult\n");
    auto& run = make();
    run.send("Plan the header.");
    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 1; }));
    auto file = ProjectFolder(projectDir.path()).planFile("# Header\n\n1. Stick it.");
    // The byte E9 opens a three-byte sequence in UTF-8, and the full stop after it can't continue
    // one, so the file is not valid UTF-8. The file is overwritten after the plan was saved and
    // before the approval, which is when it is read back.
    test::writeFile(file, "# Header\n\n1. Stick it, caf\xE9.");
    run.answer("plan-1", ClaudePermissionDecision::allow());
    EXPECT_FALSE(run.state().planMode);
    ASSERT_TRUE(waitForResults(1));
    auto responses = linesOfType(fake.stdinLines(), "control_response");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0], controlResponse("plan-1", allowWith(JSONValue::object({{"plan", "# Header\n\n1. Stick it."}}))));
    // Falling back to the plan as it came is quiet: the log gets no notice about the file.
    for (const auto& op : recorder.ops()) EXPECT_FALSE(op.as<ChatOp::Notice>());
}

// The order matters to the child: it has two open requests, and each is denied, in the order
// asked, before the interrupt is written. The run stays at work until the child reports the end of
// the turn, so stop itself gives two updates and no state.
TEST_F(ChatRunTest, StopDeniesWhatIsPendingThenInterrupts) {
    fake.script("init\nwait \"type\":\"user\"\n" + permissionLine("perm-1", "Bash", R"({"command":"make"})") + "\n" +
                permissionLine("perm-2", "Bash", R"({"command":"make test"})") + "\n" +
                "wait \"subtype\":\"interrupt\"\nresult-error Interrupted.\n");
    auto& run = make();
    run.stop();  // idle, no process: nothing
    EXPECT_TRUE(recorder.updates.empty());
    run.send("Build it.");
    ASSERT_TRUE(waitFor([&] { return run.log().pending().size() == 2; }));
    recorder.updates.clear();
    run.stop();
    ASSERT_EQ(recorder.updates.size(), 2u);
    EXPECT_EQ(recorder.updates[0], (ChatUpdate{ChatOp{ChatOp::Answered{"perm-1", false}}}));
    EXPECT_EQ(recorder.updates[1], (ChatUpdate{ChatOp{ChatOp::Answered{"perm-2", false}}}));
    EXPECT_TRUE(run.state().isWorking);

    ASSERT_TRUE(waitForResults(1));
    EXPECT_FALSE(run.state().isWorking);
    EXPECT_EQ(run.chat().updatedAt, test::fixedNow);
    std::vector<JSONValue> written;
    // User messages are left out so that the rest can be counted by position: the initialize
    // request is at 0, the denials at 1 and 2 and the interrupt at 3.
    for (const auto& line : fake.stdinLines())
        if (auto value = JSONValue::parse(line); value && (*value)["type"].string() != "user") written.push_back(*value);
    // initialize, two denials, the interrupt.
    ASSERT_EQ(written.size(), 4u);
    auto stopped = json(R"({"behavior":"deny","message":"Stopped.","interrupt":true})");
    EXPECT_EQ(written[1], controlResponse("perm-1", stopped));
    EXPECT_EQ(written[2], controlResponse("perm-2", stopped));
    // Only the inner request is compared; the id the run gave it is left open.
    EXPECT_EQ(written[3]["request"], json(R"({"subtype":"interrupt"})"));

    // Idle with a process: still nothing.
    recorder.updates.clear();
    run.stop();
    EXPECT_TRUE(recorder.updates.empty());
}

TEST_F(ChatRunTest, AChildThatIgnoresTheStopIsEndedAndTheChatGoesBackToIdle) {
    struct Case {
        const char* name;
        std::string afterInterrupt;  // what the child does once it has read the interrupt
    };
    // Neither child ends its turn after the interrupt, so the run has to end the process. The
    // first goes on SIGTERM, while the second ignores that and is gone only if something it can't
    // ignore follows.
    for (const Case& c : {Case{"it goes on, but ends on SIGTERM", "sleep 60000\n"},
                          Case{"it ignores SIGTERM too", "hang\n"}}) {
        SCOPED_TRACE(c.name);
        fake.script("init\nwait \"type\":\"user\"\nreply Working on it\nwait \"subtype\":\"interrupt\"\n" +
                    c.afterInterrupt);
        auto& run = make();
        run.send("Go.");
        // Two items, the message and the reply, show that the child has got as far as waiting for
        // the interrupt.
        ASSERT_TRUE(waitFor([&] { return run.log().items().size() >= 2; }));
        // The pid is taken now because the run no longer has a process once the child has been
        // ended.
        const pid_t pid = *run.process()->pid();
        run.stop();
        ASSERT_TRUE(waitForIdleWithoutProcess());
        EXPECT_EQ(run.status(), ChatStatus::idle);
        EXPECT_EQ(recorder.ops().back(), (ChatOp{ChatOp::Notice{"Claude stopped.", true}}));
        EXPECT_TRUE(recorder.updates.back().as<ChatState>());
        // Signal 0 isn't delivered; kill only reports whether the process exists. A child that has
        // ended but hasn't been waited for still counts as existing, so this also shows that it
        // was reaped.
        EXPECT_NE(::kill(pid, 0), 0) << "the child is gone";
        EXPECT_EQ(recorder.mirrorMismatches, 0);
        run.close();
    }
}

TEST_F(ChatRunTest, AStopAnsweredInTimeEndsNothing) {
    // The turn ends as asked and the next one starts within the grace: when the stop's
    // deadline comes during that turn, the turn runs on. The deadline is run by hand, so
    // however long the child takes to answer the stop, the grace is not over before.
    fake.script("init\nwait \"type\":\"user\"\nreply Working\nwait \"subtype\":\"interrupt\"\nresult-error Interrupted\n"
                "wait \"type\":\"user\"\nreply Next\nwait Finish\nresult\n");
    auto& run = make();
    std::vector<std::function<void()>> deadlines;
    // The length of the grace is ignored and the deadline is kept instead of being put on a timer,
    // so the test chooses the moment it runs.
    run.afterGrace = [&](std::chrono::milliseconds, std::function<void()> deadline) {
        deadlines.push_back(std::move(deadline));
    };
    run.send("Go.");
    ASSERT_TRUE(waitFor([&] { return run.log().items().size() >= 2; }));
    run.stop();
    ASSERT_EQ(deadlines.size(), 1u);
    ASSERT_TRUE(waitForResults(1));
    run.send("Next.");
    // The reply "Next" shows that the second turn is well under way, which is the moment the old
    // deadline has to be harmless. The log is checked for being empty before back() is used.
    ASSERT_TRUE(waitFor([&] {
        auto* reply = run.log().items().empty() ? nullptr : run.log().items().back().as<ChatItem::Assistant>();
        return reply && reply->text == "Next";
    }));
    ASSERT_TRUE(run.state().isWorking);
    // This deadline belongs to the stop of the first turn. The child ends the second turn only
    // after reading "Finish.", so the second result proves that it was still alive after the
    // deadline ran.
    deadlines.front()();
    run.send("Finish.");
    ASSERT_TRUE(waitForResults(2));
    EXPECT_FALSE(fake.sawSIGTERM());
    EXPECT_TRUE(run.process() && run.process()->isRunning());
}

// The child ends its turn without waiting for an answer, so the request stays open while no turn
// is running. The status is then asking although isWorking is false, and a stop has no turn to end
// and so must not deny the request.
TEST_F(ChatRunTest, StopWhileIdleLeavesPendingRequestsAlone) {
    fake.script("init\nwait \"type\":\"user\"\n" + permissionLine("perm-1", "Bash", R"({"command":"ls"})") +
                "\nresult\n");
    auto& run = make();
    run.send("Go.");
    ASSERT_TRUE(waitForResults(1));
    ASSERT_TRUE(run.log().hasPending());
    ASSERT_FALSE(run.state().isWorking);
    EXPECT_EQ(run.status(), ChatStatus::asking);
    auto before = recorder.updates.size();
    run.stop();
    EXPECT_EQ(recorder.updates.size(), before);
    EXPECT_TRUE(linesOfType(fake.stdinLines(), "control_response").empty());
}

TEST_F(ChatRunTest, AChildThatDiesMidTurnLeavesTheTailOfItsStandardError) {
    // The child leaves a tool use without a result and an open request behind, so its death has
    // both to settle. It writes a, an empty line, b, c and d to standard error.
    fake.script("init\nwait \"type\":\"user\"\n" +
                std::string(R"(print {"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t1",)"
                            R"("name":"Bash","input":{"command":"make"}}]},"session_id":"{{session_id}}"})") +
                "\n" + permissionLine("perm-1", "Bash", R"({"command":"ls"})") +
                "\nstderr a\nstderr\nstderr b\nstderr c\nstderr d\nexit 3\n");
    auto& run = make();
    run.send("Go.");
    ASSERT_TRUE(waitForIdleWithoutProcess());
    auto ops = recorder.ops();
    ASSERT_GE(ops.size(), 2u);
    // What is pending is dropped first, then the notice is added and the state comes last, so
    // whoever gets the state already has a log without open requests.
    EXPECT_EQ(ops[ops.size() - 2], (ChatOp{ChatOp::DropPending{}}));
    // Only the end of standard error is shown: b, c and d are kept, a and the empty line are not.
    EXPECT_EQ(ops.back(), (ChatOp{ChatOp::Notice{"Claude stopped: b\nc\nd", true}}));
    EXPECT_TRUE(recorder.updates.back().as<ChatState>());
    EXPECT_TRUE(run.log().pending().empty());
    EXPECT_EQ(run.status(), ChatStatus::idle);
    // The tool it was running can't finish any more.
    ASSERT_TRUE(run.log().item("t1"));
    EXPECT_EQ(run.log().item("t1")->as<ChatItem::Tool>()->tool.state, ChatTool::State::failed);

    // With nothing on standard error; and the next message resumes the session.
    fake.script("init\nwait \"type\":\"user\"\nexit 1\n");
    run.send("Again.");
    ASSERT_TRUE(waitFor([&] { return recorder.ops().back() == ChatOp{ChatOp::Notice{"Claude stopped.", true}}; }));
    EXPECT_FALSE(run.process());
    EXPECT_TRUE(hasPair(argv(fake.header(1)), "--resume", run.chat().id));
    EXPECT_EQ(recorder.mirrorMismatches, 0);
}

TEST_F(ChatRunTest, AChildThatCannotBeLaunchedEndsTheTurnWithTheReason) {
    std::filesystem::remove(home.path() / ".local/bin/claude");
    // The file exists and may be executed, so the look-up finds it; the launch then fails because
    // its interpreter doesn't exist. By that time the message is recorded, so the reason comes as
    // a notice in the log and not as the state's startError.
    test::writeFile(home.path() / ".local/bin/claude", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions(home.path() / ".local/bin/claude", std::filesystem::perms::owner_all);
    auto& run = make();
    run.send("Hello");
    ASSERT_TRUE(waitForIdleWithoutProcess());
    auto ops = recorder.ops();
    auto* notice = ops.back().as<ChatOp::Notice>();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isError);
    EXPECT_TRUE(notice->text.starts_with("Claude stopped: Claude couldn't start: ")) << notice->text;
    EXPECT_EQ(recorder.mirrorMismatches, 0);
}

// Closing differs from stopping: open requests are dropped without a denial being written, and the
// child isn't interrupted but sees its input end. The script's last command waits for an answer
// that doesn't come, so the child doesn't end before the close.
TEST_F(ChatRunTest, CloseDropsPendingItemsWithoutANotice) {
    fake.script("init\nwait \"type\":\"user\"\n" + permissionLine("perm-1", "Bash", R"({"command":"ls"})") + "\nawait-response perm-1\n");
    auto& run = make();
    run.send("List.");
    ASSERT_TRUE(waitFor([&] { return run.log().hasPending(); }));
    // Taken before the close, after which the run has no process to ask.
    auto pid = *run.process()->pid();
    recorder.updates.clear();
    run.close();
    ASSERT_EQ(recorder.updates.size(), 2u);
    EXPECT_EQ(recorder.updates[0], (ChatUpdate{ChatOp{ChatOp::DropPending{}}}));
    EXPECT_FALSE(recorder.updates[1].as<ChatState>()->isWorking);
    EXPECT_FALSE(run.log().hasPending());
    EXPECT_FALSE(run.process());
    // An answer now is ignored: nothing recorded, nothing written.
    run.answer("perm-1", ClaudePermissionDecision::allow());
    EXPECT_EQ(recorder.updates.size(), 2u);
    // Its input closed, the child ends.
    ASSERT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_TRUE(linesOfType(fake.stdinLines(), "control_response").empty());
}

// A stand-in that reads the initialize request and the first message, then closes its
// standard input and stays: every later write to it fails.
std::filesystem::path deafClaude(const std::filesystem::path& folder, const std::filesystem::path& marker) {
    auto path = folder / "deaf-claude";
    // The marker file is touched only after standard input is closed, so a test that sees it knows
    // that the next write will fail. The loop sleeps in short steps because a shell runs its trap
    // only when the current command has ended; one long sleep would hold up the exit on SIGTERM.
    test::writeFile(path, "#!/bin/sh\nread line\nread line\nexec 0<&-\ntouch '" + marker.string() +
                              "'\ntrap 'exit 0' TERM\nwhile :; do sleep 0.05; done\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST_F(ChatRunTest, AMessageThatCannotBeWrittenIsNotShownAsSent) {
    std::filesystem::remove(home.path() / ".local/bin/claude");
    auto marker = home.path() / "closed";
    test::installClaude(home.path(), deafClaude(home.path(), marker));
    auto& run = make();
    run.send("First.");
    // Without this wait the second message could still be written before the child has closed its
    // input, and nothing would fail.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(marker); }));
    recorder.updates.clear();
    run.send("Second.");
    // The child prints nothing, so no result ends the turn begun by "First."; it is the failed
    // write that takes the run out of working.
    ASSERT_TRUE(waitFor([&] { return !run.state().isWorking; }));
    auto ops = recorder.ops();
    ASSERT_EQ(ops.size(), 2u);
    auto* notice = ops[1].as<ChatOp::Notice>();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isError);
    EXPECT_TRUE(notice->text.starts_with("Your message couldn't be sent to Claude: ")) << notice->text;
    EXPECT_FALSE(recorder.updates.back().as<ChatState>()->isWorking);
}

TEST_F(ChatRunTest, AnExitedChildIsReplacedOnTheNextSend) {
    fake.script("init\nwait \"type\":\"user\"\nreply Hi.\nresult\nexit 0\n");
    auto& run = make();
    run.send("Hello");
    // Wait for the child to exit without letting the main loop hear of it: the launch and
    // the writes happen on the process's own thread, and a turn of the loop here could
    // already end the process.
    auto deadline = std::chrono::steady_clock::now() + test::eventWait;
    // Both conditions are needed: before the launch there is no pid yet, and a process that isn't
    // running may just as well not have started. Having a pid and not running means that the child
    // has come and gone.
    while (run.process()->isRunning() || !run.process()->pid()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Set only after the first child has exited, so it is the replacement that reads it.
    fake.script("echo\n");
    run.send("Still there?");
    ASSERT_TRUE(waitFor([&] {
        for (const auto& item : run.log().items())
            if (auto* text = item.as<ChatItem::Assistant>(); text && text->text == "Still there?") return true;
        return false;
    }));
    EXPECT_TRUE(hasPair(argv(fake.header(1)), "--resume", run.chat().id));
    EXPECT_EQ(recorder.mirrorMismatches, 0);
    // The reply read before the exit was heard is kept, ahead of the next message.
    std::vector<std::string> texts;
    for (const auto& item : run.log().items())
        if (auto* text = item.as<ChatItem::Assistant>()) texts.push_back(text->text);
    // Two texts in this order show that nothing was lost and nothing doubled: the first child's
    // output is taken in before the second child's.
    EXPECT_EQ(texts, (std::vector<std::string>{"Hi.", "Still there?"}));
}

TEST_F(ChatRunTest, AStartedChatComesBackFromItsTranscript) {
    auto& run = make();
    run.send("Remember me.");
    ASSERT_TRUE(waitForResults(1));
    // The chat and the log are copied before the close, the chat to open a second run with and the
    // log to compare against.
    Chat chat = run.chat();
    ChatLog before = run.log();
    run.close();

    ChatRun again(chat, project);
    // The constructor doesn't wait for the transcript: the log is filled in while isRestoring is
    // true, so its items may be looked at only afterwards.
    ASSERT_TRUE(waitFor([&] { return !again.isRestoring(); }));
    EXPECT_TRUE(again.log().hasPending() == false);
    ASSERT_GE(again.log().items().size(), 2u);
    EXPECT_EQ(again.log().items()[0].id(), "user-1");
    EXPECT_EQ(again.log().items()[0], before.items()[0]);
    EXPECT_FALSE(again.state().isWorking);
    EXPECT_EQ(again.status(), ChatStatus::idle);
}

// Claude Code names its transcript folder by ASCII letters and digits only.
TEST_F(ChatRunTest, AChatInAFolderWithAnAccentAndASpaceComesBack) {
    auto folder = projectDir / "proj\u00E9 ct";
    std::filesystem::create_directories(folder);
    // The path is changed before the run is made, so this run and the restored one both work in
    // the new folder. The accented letter and the space in its name are neither ASCII letters nor
    // digits.
    project.path = folder.string();
    auto& run = make();
    run.send("Bonjour.");
    ASSERT_TRUE(waitForResults(1));
    Chat chat = run.chat();
    run.close();

    ChatRun again(chat, project);
    ASSERT_TRUE(waitFor([&] { return !again.isRestoring(); }));
    std::vector<std::string> texts;
    for (const auto& item : again.log().items()) {
        if (auto* user = item.as<ChatItem::User>()) texts.push_back("user: " + user->text);
        if (auto* reply = item.as<ChatItem::Assistant>()) texts.push_back("assistant: " + reply->text);
    }
    // No script is set, so the child answers with the message it was sent and both sides read
    // "Bonjour." Items that are neither user nor assistant text are left out of the list.
    EXPECT_EQ(texts, (std::vector<std::string>{"user: Bonjour.", "assistant: Bonjour."}));
}

// Claude Code can't resume a session whose transcript is gone ("No conversation found
// with session ID"): the chat goes on as a new session under its own id, with a notice.
TEST_F(ChatRunTest, AStartedChatWhoseTranscriptIsGoneStartsAfreshUnderItsID) {
    Chat chat = test::newChat(project.id);
    // Marked as started by hand, without a child having run, so the chat claims a session for
    // which there is no transcript.
    chat.started = true;
    auto& run = make(chat);
    EXPECT_TRUE(run.log().items().empty());
    run.send("Are you there?");
    ASSERT_TRUE(waitForResults(1));
    auto first = argv(fake.header(0));
    EXPECT_TRUE(hasPair(first, "--session-id", chat.id));
    EXPECT_EQ(count(first, "--resume"), 0u);
    auto ops = recorder.ops();
    ASSERT_GE(ops.size(), 2u);
    // The notice stands before the message, so it reads as the start of the new session, and it
    // isn't marked as an error because the message is sent all the same.
    EXPECT_EQ(ops[0], (ChatOp{ChatOp::Notice{std::string(ChatRun::missingTranscriptNotice), false}}));
    EXPECT_EQ(ops[1], (ChatOp{ChatOp::User{"Are you there?"}}));

    // The new session keeps a transcript, so the next launch resumes it.
    run.close();
    // A closed run can be used again: the next send launches a new child.
    run.send("Still?");
    ASSERT_TRUE(waitForResults(2));
    EXPECT_TRUE(hasPair(argv(fake.header(1)), "--resume", chat.id));
    EXPECT_EQ(recorder.mirrorMismatches, 0);
}

// A failed turn shows Claude Code's own reason when its result gives one.
TEST_F(ChatRunTest, AFailedTurnShowsClaudeCodesOwnError) {
    fake.script("init\nwait \"type\":\"user\"\n"
                R"(print {"type":"result","subtype":"error_during_execution","is_error":true,"session_id":"s",)"
                R"("errors":["Something broke.","And this too."]})"
                "\n");
    auto& run = make();
    run.send("Go.");
    ASSERT_TRUE(waitForResults(1));
    auto* notice = run.log().items().back().as<ChatItem::Notice>();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isError);
    // The two entries of the result's errors are joined with a line break, in their order.
    EXPECT_EQ(notice->text, "Something broke.\nAnd this too.");
}

TEST_F(ChatRunTest, ARunDroppedFromItsOwnCallbackStopsQuietly) {
    fake.script("init\nwait \"type\":\"user\"\nreply One.\nreply Two.\nresult\n");
    auto& run = make();
    run.closeGrace = test::longGrace;  // the child ends by itself, however slowly
    int updates = 0;
    // The owner lets go of the run at the first assistant message, from inside the report.
    run.onUpdate = [&](const ChatUpdate& update) {
        // The reset destroys the run while it is still inside this callback, so after reporting an
        // update the run can't count on its own members being there.
        ++updates;
        if (auto* op = update.as<ChatOp>(); op && op->as<ChatOp::Event>() &&
                                            op->as<ChatOp::Event>()->event.as<ClaudeEvent::Assistant>())
            this->run.reset();
    };
    run.send("Hello");
    // The local reference run is dangling from here on; only the fixture's own pointer may be
    // looked at.
    ASSERT_TRUE(waitFor([&] { return !this->run; }));
    // The child still has its second reply and the result to print, so a report that slipped
    // through after the drop would raise the count above this one.
    int seen = updates;
    // Its child sees the end of its input and goes; nothing more is reported.
    ASSERT_TRUE(waitFor([&] { return !fake.records().empty() && fake.records().back()["eof"].boolean() == true; }));
    EXPECT_EQ(updates, seen);
}

// Many runs streaming at once in one process (bench/chat_runs.cpp runs the full size).
TEST(ChatRunLoad, RunsStreamingAtOnceEachEndWithItsWholeLog) {
    test::ChatRunLoad load(200);
    EXPECT_TRUE(load.run(10));
}

}  // namespace
}  // namespace lumbra
