#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "Claude/ClaudeLocator.h"
#include "Claude/ClaudeProcess.h"
#include "Claude/ClaudeProcessError.h"
#include "Support/Subprocess.h"
#include "Support/UUID.h"
#include "common/ChildProcess.h"
#include "common/FakeClaude.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

using test::FakeClaude;
using test::runLoopUntil;

// A process with its events and end recorded, and helpers that wait on the main loop.
class ProcessTest : public ::testing::Test {
protected:
    test::IsolatedHome home;
    test::TempDir project;
    FakeClaude fake;
    std::vector<ClaudeEvent> events;
    bool ended = false;
    std::unique_ptr<ClaudeProcess> process;

    ClaudeLaunch launch(std::string sessionID = UUID::random().lowercase()) {
        ClaudeLaunch out;
        out.executable = FakeClaude::executable();
        out.directory = project.path();
        out.sessionID = std::move(sessionID);
        out.permissionMode = "default";
        return out;
    }
    void make(ClaudeLaunch l) {
        process = std::make_unique<ClaudeProcess>(
            std::move(l), [this](const ClaudeEvent& event) { events.push_back(event); }, [this] { ended = true; });
    }
    // Runs one operation and waits for its completion; gives its error.
    std::exception_ptr finish(const std::function<void(ClaudeProcess::Completion)>& operation) {
        bool done = false;
        std::exception_ptr error;
        operation([&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(runLoopUntil([&] { return done; }));
        return error;
    }
    std::exception_ptr start() {
        return finish([&](auto done) { process->start(std::move(done)); });
    }
    bool waitForStdinLines(std::size_t count) {
        return runLoopUntil([&] { return fake.stdinLines().size() >= count; });
    }
    bool waitForEnd() { return runLoopUntil([&] { return ended; }); }

    void TearDown() override {
        // No child may outlive its test.
        if (process && process->isRunning()) {
            ::kill(*process->pid(), SIGKILL);
            waitForEnd();
        }
    }
};

template <typename Error>
void expectError(std::exception_ptr error, const std::function<void(const Error&)>& check) {
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        check(e);
    } catch (const std::exception& e) {
        FAIL() << "unexpected error " << e.what();
    }
}

TEST_F(ProcessTest, WritesByteExactLinesWithPerProcessRequestIDs) {
    fake.script("");
    make(launch());
    ASSERT_FALSE(start());
    EXPECT_TRUE(process->isRunning());

    ClaudePermissionRequest request{"perm-7", "Bash", JSONValue::object({{"command", "ls /tmp"}}), {}, {}};
    process->send("Hello \"you\" / ✓\nsecond line");
    process->interrupt();
    process->setPermissionMode("plan");
    process->answer(request, ClaudePermissionDecision::allow());
    process->answer(request, ClaudePermissionDecision::allow(JSONValue::object({{"command", "pwd"}})));
    ASSERT_FALSE(finish([&](auto done) {
        process->answer(request, ClaudePermissionDecision::deny("No, thanks.", true), std::move(done));
    }));
    ASSERT_TRUE(waitForStdinLines(7));

    std::vector<std::string> expected = {
        R"({"request":{"subtype":"initialize"},"request_id":"lumbra-1","type":"control_request"})",
        R"({"message":{"content":"Hello \"you\" / ✓\nsecond line","role":"user"},"type":"user"})",
        R"({"request":{"subtype":"interrupt"},"request_id":"lumbra-2","type":"control_request"})",
        R"({"request":{"mode":"plan","subtype":"set_permission_mode"},"request_id":"lumbra-3","type":"control_request"})",
        R"({"response":{"request_id":"perm-7","response":{"behavior":"allow","updatedInput":{"command":"ls /tmp"}},"subtype":"success"},"type":"control_response"})",
        R"({"response":{"request_id":"perm-7","response":{"behavior":"allow","updatedInput":{"command":"pwd"}},"subtype":"success"},"type":"control_response"})",
        R"({"response":{"request_id":"perm-7","response":{"behavior":"deny","interrupt":true,"message":"No, thanks."},"subtype":"success"},"type":"control_response"})",
    };
    EXPECT_EQ(fake.stdinLines(), expected);

    // A new process counts its requests from 1 again.
    process->close();
    ASSERT_TRUE(waitForEnd());
    ended = false;
    make(launch());
    ASSERT_FALSE(start());
    ASSERT_FALSE(finish([&](auto done) { process->interrupt(std::move(done)); }));
    ASSERT_TRUE(waitForStdinLines(9));
    auto lines = fake.stdinLines();
    EXPECT_EQ(lines[7], expected[0]);
    EXPECT_EQ(lines[8], expected[2]);
}

TEST_F(ProcessTest, LaunchesWithTheLaunchsArgumentsDirectoryAndEnvironment) {
    fake.script("");
    auto l = launch();
    l.resume = true;
    // Resuming needs the session's transcript, kept in any of Claude Code's project folders.
    test::writeFile(home.path() / ".claude/projects/-earlier" / (l.sessionID + ".jsonl"), "");
    l.appendSystemPrompt = "Be brief; $(touch /tmp/never) `x` 'y'";
    l.mcpConfigs = {R"({"mcpServers":{}})"};
    make(l);
    ASSERT_FALSE(start());
    // Starting again launches nothing and sends no second initialize.
    ASSERT_FALSE(start());
    ASSERT_TRUE(waitForStdinLines(1));
    process->close();
    ASSERT_TRUE(waitForEnd());

    JSONValue header = fake.header();
    std::vector<std::string> argv;
    for (const auto& argument : *header["argv"].array()) argv.push_back(*argument.string());
    std::vector<std::string> expected = {FakeClaude::executable().string()};
    auto arguments = l.arguments();
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(argv, expected);
    EXPECT_EQ(header["cwd"].string(), project.path().string());
    EXPECT_EQ(header["env"]["LUMBRA"].string(), "1");
    EXPECT_EQ(header["env"]["HOME"].string(), home.path().string());
    EXPECT_TRUE(fake.header(1).isNull());
    EXPECT_EQ(fake.stdinLines().size(), 1u);
}

TEST_F(ProcessTest, AChildThatPrintsItsResultAndExitsAtOnceLosesNothing) {
    // It reads the initialize request first, so that request's write can't meet a child
    // that has gone already.
    std::string script = "wait initialize\ninit\n";
    for (int i = 0; i < 200; ++i) script += "reply part " + std::to_string(i) + "\n";
    script += "stderr last words\nresult all done\nexit 3\n";
    fake.script(script);
    make(launch());
    ASSERT_FALSE(start());
    ASSERT_TRUE(waitForEnd());

    ASSERT_EQ(events.size(), 202u);
    ASSERT_TRUE(events.front().as<ClaudeEvent::Started>());
    EXPECT_EQ(events[200].as<ClaudeEvent::Assistant>()->blocks.size(), 1u);
    auto* result = events.back().as<ClaudeEvent::Result>();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->result.text, "all done");
    EXPECT_EQ(process->stderrText(), "last words\n");
    EXPECT_FALSE(process->isRunning());
    EXPECT_TRUE(process->pid().has_value());
}

TEST_F(ProcessTest, UnparseableOutputLinesAreDroppedAndALastLineWithoutLineEndArrives) {
    fake.script(
        "wait initialize\n"
        "print not json\n"
        "print [1,2]\n"
        "print {\"type\":\"control_response\",\"response\":{}}\n"
        "print {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"session_id\":\"s\"}\n"
        "exit 0\n");
    make(launch());
    ASSERT_FALSE(start());
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].as<ClaudeEvent::Result>());
}

TEST_F(ProcessTest, WritesFailWithNotRunningBeforeStartAndAfterClose) {
    fake.script("");
    make(launch());
    expectError<ClaudeProcessError>(finish([&](auto done) { process->send("early", std::move(done)); }),
                                    [](const auto& e) { EXPECT_EQ(e, ClaudeProcessError::notRunning()); });
    EXPECT_FALSE(process->isRunning());
    ASSERT_FALSE(start());
    process->close();
    expectError<ClaudeProcessError>(finish([&](auto done) { process->send("late", std::move(done)); }),
                                    [](const auto& e) { EXPECT_EQ(e, ClaudeProcessError::notRunning()); });
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(process->isRunning());
}

// Text that is not UTF-8 can't be a JSON line: the write fails and nothing reaches the
// child, never a bare "null" it would choke on.
TEST_F(ProcessTest, AValueThatCantBeALineFailsItsWriteAndWritesNothing) {
    fake.script("");
    make(launch());
    ASSERT_FALSE(start());
    ClaudePermissionRequest request{"perm-1", "ExitPlanMode", JSONValue::object({{"plan", "# Plan"}}), {}, {}};
    for (const auto& write : std::vector<std::function<void(ClaudeProcess::Completion)>>{
             [&](auto done) { process->send("caf\xE9", std::move(done)); },
             [&](auto done) {
                 auto edited = ClaudePermissionDecision::allow(JSONValue::object({{"plan", "caf\xE9"}}));
                 process->answer(request, edited, std::move(done));
             }}) {
        expectError<std::runtime_error>(finish(write), [](const auto& e) {
            EXPECT_STREQ(e.what(), "Text that is not UTF-8 can't be written as JSON.");
        });
    }
    // The process goes on: the next good write arrives right after the initialize request.
    ASSERT_FALSE(finish([&](auto done) { process->send("caf\u00E9", std::move(done)); }));
    ASSERT_TRUE(waitForStdinLines(2));
    auto lines = fake.stdinLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(JSONValue::parse(lines[1]).value_or(JSONValue())["message"]["content"].string(), "caf\u00E9");
}

TEST_F(ProcessTest, AWriteToAChildThatHasGoneIsReportedNotFatal) {
    fake.script("exit 0\n");
    make(launch());
    // The initialize write may or may not beat the child's exit.
    start();
    ASSERT_TRUE(waitForEnd());
    auto error = finish([&](auto done) { process->send("anyone there?", std::move(done)); });
    expectError<std::system_error>(error, [](const auto& e) { EXPECT_EQ(e.code().value(), EPIPE); });
}

TEST_F(ProcessTest, LaunchFailuresAreCouldNotStartAndLeaveTheProcessUnstarted) {
    auto missing = launch();
    missing.executable = project / "no-such-claude";
    make(missing);
    expectError<ClaudeProcessError>(start(), [](const auto& e) {
        ASSERT_TRUE(e.template as<ClaudeProcessError::CouldNotStart>());
        EXPECT_NE(e.message().find("No such file or directory"), std::string::npos) << e.message();
        EXPECT_EQ(e.message().rfind("Claude couldn't start: ", 0), 0u);
    });
    EXPECT_FALSE(process->isRunning());
    EXPECT_FALSE(process->pid());

    auto noFolder = launch();
    noFolder.directory = project / "gone";
    make(noFolder);
    expectError<ClaudeProcessError>(start(), [&](const auto& e) {
        EXPECT_EQ(e.message(), "Claude couldn't start: Couldn't open the folder " + (project / "gone").string() +
                                   ": No such file or directory");
    });

    // The session id becomes an argument and a file name: it must be a UUID.
    for (std::string id : {"--dangerously-skip-permissions", "../../etc/passwd", ""}) {
        make(launch(id));
        expectError<ClaudeProcessError>(start(), [](const auto& e) {
            EXPECT_TRUE(e.template as<ClaudeProcessError::CouldNotStart>());
        });
        EXPECT_TRUE(fake.records().empty()) << id;
    }
}

TEST_F(ProcessTest, AChildThatOutlivesItsInputIsTerminatedAfterTheGrace) {
    fake.script("wait initialize\nsleep 60000\n");
    make(launch());
    process->setCloseGrace(std::chrono::milliseconds(200));
    ASSERT_FALSE(start());
    // Once it has read a line it notes the signal it gets.
    ASSERT_TRUE(waitForStdinLines(1));
    process->close();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(fake.sawSIGTERM());
}

TEST_F(ProcessTest, AChildThatExitsWithinTheGraceIsLeftAlone) {
    fake.script("");  // reads its input to the end, then exits
    make(launch());
    process->setCloseGrace(test::longGrace);  // however slowly it exits, it does so by itself
    ASSERT_FALSE(start());
    process->close();
    ASSERT_TRUE(waitForEnd());
    // Once the child is gone nothing is signalled any more, so this is final.
    EXPECT_FALSE(fake.sawSIGTERM());
    auto records = fake.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["eof"].boolean(), true);
}

TEST_F(ProcessTest, AChildThatIgnoresSIGTERMIsKilledAGraceLater) {
    fake.script("hang\n");
    make(launch());
    process->setCloseGrace(std::chrono::milliseconds(100));
    ASSERT_FALSE(start());
    ASSERT_TRUE(runLoopUntil([&] { return fake.isHanging(); }));
    const pid_t pid = *process->pid();
    process->close();  // returns at once
    EXPECT_TRUE(process->isRunning());
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(process->isRunning());
    EXPECT_NE(::kill(pid, 0), 0) << "the child is gone, not orphaned";
    EXPECT_TRUE(ClaudeProcess::waitForAllChildren(test::eventWait));
}

TEST_F(ProcessTest, StandardErrorKeepsItsLastTenThousandCharactersPastTwentyThousand) {
    // 1,999 lines of "123456789" and a line feed: 19,990 characters, under the limit.
    fake.script("wait initialize\nstderr-repeat 1999 123456789\nexit 1\n");
    make(launch());
    ASSERT_FALSE(start());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(process->stderrText().size(), 19'990u);

    // Eleven more characters reach 20,001: the text is cut to its last 10,000.
    // "é" as e and a combining accent is one character of three bytes.
    ended = false;
    std::string accents;
    for (int i = 0; i < 10; ++i) accents += "e\u0301";
    fake.script("wait initialize\nstderr-repeat 1999 123456789\nstderr " + accents + "\nexit 1\n");
    make(launch());
    ASSERT_FALSE(start());
    ASSERT_TRUE(waitForEnd());
    const std::string& text = process->stderrText();
    std::string tail = accents + "\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // 11 characters of the last line, 998 whole lines, and the last 9 characters of one more.
    EXPECT_EQ(text.size(), tail.size() + 998 * 10 + 9);
    EXPECT_EQ(text.substr(0, 9), "23456789\n");
}

TEST_F(ProcessTest, DroppingTheProcessStopsItsEventsButNotTheChild) {
    fake.script("init\nwait ^never$\n");
    make(launch());
    ASSERT_FALSE(start());
    auto pid = *process->pid();
    process.reset();
    // Its input is closed behind it, so the child sees the end of input and exits by itself.
    ASSERT_TRUE(runLoopUntil([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(events.empty() || events.size() == 1u);
}

// Run by TracesLinesOnlyWhenAskedTo in a child of this program, since tracing is
// decided once per program run.
TEST_F(ProcessTest, DISABLED_TracedChat) {
    std::string text(400, 'a');
    // Its own output follows the message; its answer to the initialize request may come
    // before the message is written.
    fake.script("wait \"type\":\"user\"\ninit\nprint {\"type\":\"other\",\"text\":\"" + text + "\"}\n");
    make(launch());
    process->setCloseGrace(test::longGrace);  // it prints its lines before it ends, however slowly
    ASSERT_FALSE(start());
    process->send("é" + text);
    process->close();
    ASSERT_TRUE(waitForEnd());
}

TEST(ClaudeProcessTrace, TracesLinesOnlyWhenAskedTo) {
    auto traceOf = [](std::optional<std::string> value) {
        test::ScopedEnv trace("LUMBRA_TRACE", value);
        Subprocess::Options options;
        options.program = "/proc/self/exe";
        options.arguments = {"--gtest_also_run_disabled_tests", "--gtest_filter=ProcessTest.DISABLED_TracedChat"};
        options.error = Subprocess::Stream::pipe;
        Subprocess child(options);
        int fd = child.takeError();
        std::string out;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        EXPECT_TRUE(child.wait(test::eventWait));
        EXPECT_TRUE(child.succeeded());
        std::vector<std::string> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);)
            if (line.rfind(">> ", 0) == 0 || line.rfind("<< ", 0) == 0) lines.push_back(line);
        return lines;
    };
    auto lines = traceOf("1");
    std::string text(400, 'a');
    std::vector<std::string> expected = {
        R"(>> {"request":{"subtype":"initialize"},"request_id":"lumbra-1","type":"control_request"})",
        // Cut at 300 characters: 24 before the text, "é" counting once.
        R"(>> {"message":{"content":"é)" + text.substr(0, 276),
    };
    ASSERT_GE(lines.size(), 4u);
    // The writes in their order; a line read is traced as it comes, between them or after.
    std::vector<std::string> written;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(written),
                 [](const std::string& line) { return line.starts_with(">> "); });
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[0], expected[0]);
    EXPECT_EQ(written[1], expected[1]);
    bool sawCutOutput = false;
    for (const auto& line : lines)
        if (line.rfind("<< {\"type\":\"other\",\"text\":\"aaa", 0) == 0) {
            EXPECT_EQ(line.size(), 3u + 300u);
            sawCutOutput = true;
        }
    EXPECT_TRUE(sawCutOutput);
    EXPECT_TRUE(traceOf("true").empty());
    EXPECT_TRUE(traceOf(std::nullopt).empty());
}

// A parse of an output line held until the program's very end, for the exit tests.
struct HeldParse {
    std::mutex lock;
    std::condition_variable changed;
    int parses = 0;
    bool holding = false, released = false;
    pid_t child = 0;
    // The owner's end waits for the line in hand: past this the hold ends by itself.
    static constexpr auto limit = std::chrono::seconds(3);

    // Never destroyed: the program's last exit step uses it.
    static HeldParse& shared() {
        static auto* held = new HeldParse();
        return *held;
    }
    // Holds the reader's first parse until released or `limit`.
    static void wrap(const std::function<void()>& parse) {
        auto& held = shared();
        {
            std::unique_lock guard(held.lock);
            if (++held.parses == 1) {
                held.holding = true;
                held.changed.notify_all();
                held.changed.wait_for(guard, limit, [&] { return held.released; });
            }
        }
        parse();
    }
    // The program's last exit step (installed before anything else, it runs after every
    // static built later is destroyed): a parse still held goes on now, and the child,
    // owned or dropped, has been ended and reaped before.
    static void atLastExit() {
        auto& held = shared();
        {
            std::lock_guard guard(held.lock);
            held.released = true;
            held.changed.notify_all();
        }
        // A parse let go here, among destroyed statics, takes the program down at once;
        // give it the time to.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (held.child > 0 && ::kill(held.child, 0) == 0) {
            static const char message[] = "the child of an owned process outlived the program's end steps\n";
            [[maybe_unused]] auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
            std::_Exit(3);
        }
    }
};

// Run by EndsCleanlyWhileALineIsParsed in children of this program: the program ends
// while its process's reader is inside the parse of a line, the process dropped just
// before (LUMBRA_TEST_OWNER=dropped) or still owned (=owned).
TEST(ClaudeProcessExit, DISABLED_EndsWhileALineIsParsed) {
    const bool owned = std::string_view(std::getenv("LUMBRA_TEST_OWNER")) == "owned";
    std::atexit(HeldParse::atLastExit);
    // The program has parsed output before, on its main thread, which builds the parser's
    // statics after that exit step.
    ASSERT_TRUE(ClaudeEvent::parse(R"({"type":"result","subtype":"success","is_error":false,"result":"Done."})"));
    ClaudeProcess::setParseWrapperForTesting(HeldParse::wrap);
    ClaudeLaunch launch;
    launch.executable = FakeClaude::executable();
    launch.directory = std::getenv("HOME");
    launch.sessionID = UUID::random().lowercase();
    launch.permissionMode = "default";
    auto process = std::make_unique<ClaudeProcess>(launch, [](const ClaudeEvent&) {}, [] {});
    std::optional<std::exception_ptr> started;
    process->start([&](std::exception_ptr error) { started = error; });
    ASSERT_TRUE(runLoopUntil([&] { return started.has_value(); }));
    ASSERT_FALSE(*started);
    {
        auto& held = HeldParse::shared();
        std::unique_lock guard(held.lock);
        ASSERT_TRUE(held.changed.wait_for(guard, test::eventWait, [&] { return held.holding; }));
        if (owned) held.child = *process->pid();
    }
    // The owned process's child ignores the end of its input and SIGTERM: only the
    // program's end ends it.
    if (owned) {
        // The program ends at once, as when main returns: exit runs the same steps.
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    process.reset();
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

// A program whose Claude Code process is reading a line as the program ends, dropped just
// before or still owned, ends with status 0 and nothing on standard error of a parse among
// the destroyed statics ("pure virtual method called" from the parser), and an owned
// process's child (one that ignores the end of its input) is ended first.
TEST(ClaudeProcessExit, EndsCleanlyWhileALineIsParsed) {
    test::IsolatedHome home;
    test::TempDir outputs;
    const std::vector<std::string> faults = {"pure virtual", "terminate called", "Sanitizer", "runtime error"};
    const std::string line =
        R"({"type":"assistant","session_id":"s","message":{"id":"msg_1","role":"assistant","content":[{"type":"text","text":"Hello."}]}})";
    FakeClaude fake;
    struct Run {
        std::string owner;
        std::unique_ptr<test::ChildProcess> program;
    };
    std::vector<Run> runs;
    for (std::string owner : {"dropped", "owned"}) {
        auto script = outputs / (owner + ".script");
        std::ofstream(script) << "print " << line << "\nprint " << line << "\n" << (owner == "owned" ? "hang\n" : "");
        auto program = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=ClaudeProcessExit.DISABLED_EndsWhileALineIsParsed"},
            test::environmentWith({{"LUMBRA_TEST_OWNER", owner},
                                   {"FAKE_CLAUDE_SCRIPT", script.string()},
                                   {"FAKE_CLAUDE_LOG", std::nullopt}}),
            outputs / owner);
        runs.push_back({owner, std::move(program)});
    }
    for (auto& run : runs) {
        SCOPED_TRACE(run.owner);
        auto status = run.program->waitFor(test::eventWait);
        ASSERT_TRUE(status.has_value()) << "the program didn't end";
        std::string output = test::readFile(outputs / run.owner);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << ":\n" << output;
        for (const auto& fault : faults) EXPECT_EQ(output.find(fault), std::string::npos) << output;
    }
}

TEST(ClaudeProcessError, MessagesForThePerson) {
    EXPECT_STREQ(ClaudeProcessError::couldNotStart("Disk on fire.").what(), "Claude couldn't start: Disk on fire.");
    EXPECT_EQ(ClaudeProcessError::notRunning().message(), "Claude isn't running for this chat.");
    EXPECT_EQ(ClaudeProcessError::couldNotStart("a"), ClaudeProcessError::couldNotStart("a"));
    EXPECT_FALSE(ClaudeProcessError::couldNotStart("a") == ClaudeProcessError::couldNotStart("b"));
    EXPECT_FALSE(ClaudeProcessError::couldNotStart("a") == ClaudeProcessError::notRunning());
}

}  // namespace
}  // namespace lumbra
