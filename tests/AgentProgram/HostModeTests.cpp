#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "Agent/AgentSocket.h"
#include "Agent/ChatHost.h"
#include "common/AgentTestClient.h"
#include "common/ChildProcess.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

std::string agent() { return buildPath("LumbraAgent/lumbra-agent").string(); }

std::filesystem::path pidFile() { return AgentSocket::path().parent_path() / "agent.pid"; }

// The agent's own record of itself, once it serves.
bool serves(const ChildProcess& host) {
    return runLoopUntil([&] { return readFile(pidFile()) == std::to_string(host.pid()) + "\n"; });
}

bool runs(ChildProcess& process) { return !process.waitFor(0ms).has_value(); }

std::optional<int> exitStatus(ChildProcess& process, std::chrono::milliseconds timeout = 10s) {
    auto status = process.waitFor(timeout);
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
}

}  // namespace

TEST(HostMode, TheNewestAgentServesAndTheOlderOneEnds) {
    IsolatedHome home;
    TempDir logs;
    ChildProcess first({agent()}, environmentWith({}), logs / "first.log");
    ASSERT_TRUE(serves(first));
    // An MCP server of the same program, started after the first host.
    ChildProcess mcp({agent(), "--mcp", "--project", "/p"}, environmentWith({}), logs / "mcp.log", true);

    ChildProcess second({agent()}, environmentWith({}), logs / "second.log");
    EXPECT_EQ(exitStatus(first), 0);
    ASSERT_TRUE(serves(second));
    AgentTestClient client(AgentSocket::path());
    EXPECT_TRUE(client.isReady());
    client.sync();

    EXPECT_TRUE(runs(mcp));
    mcp.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    std::vector<std::string> answer;
    runLoopUntil([&] { return !(answer = mcp.takeLines()).empty(); });
    EXPECT_EQ(answer, std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{}})"});

    // The last one out takes its record along.
    second.signal(SIGTERM);
    EXPECT_EQ(exitStatus(second), 0);
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
}

TEST(HostMode, ARecordNamingAnythingButAHostAgentIsLeftAlone) {
    IsolatedHome home;
    TempDir logs;
    std::filesystem::create_directories(pidFile().parent_path());
    // Another program of this user, and an MCP server of the agent program itself.
    ChildProcess other({"/bin/sleep", "30"}, environmentWith({}));
    ChildProcess mcp({agent(), "--mcp"}, environmentWith({}), logs / "mcp.log", true);
    for (ChildProcess* stale : {&other, &mcp}) {
        writeFile(pidFile(), std::to_string(stale->pid()) + "\n");
        ChildProcess host({agent()}, environmentWith({}), logs / "host.log");
        ASSERT_TRUE(serves(host));
        host.signal(SIGTERM);
        EXPECT_EQ(exitStatus(host), 0);
        EXPECT_TRUE(runs(*stale));
    }
    // Nonsense in the record is no pid at all.
    for (const char* text : {"", "1\n", "-5\n", "abc\n", "99999999999999999999\n"}) {
        writeFile(pidFile(), text);
        ChildProcess host({agent()}, environmentWith({}), logs / "host.log");
        EXPECT_TRUE(serves(host)) << text;
    }
}

TEST(HostMode, EverySignalOfTheEndClosesTheAgent) {
    IsolatedHome home;
    TempDir logs;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ChildProcess host({agent()}, environmentWith({}), logs / "host.log");
        ASSERT_TRUE(serves(host));
        host.signal(signal);
        EXPECT_EQ(exitStatus(host), 0);
        EXPECT_FALSE(std::filesystem::exists(pidFile()));
    }
}

TEST(HostMode, AFailedListenLogsOneLineAndEnds) {
    IsolatedHome home;
    TempDir logs;
    // The data folder's place is taken by a file.
    writeFile(home.dataHome() / "Lumbra", "");
    ChildProcess host({agent()}, environmentWith({}), logs / "host.log");
    EXPECT_EQ(exitStatus(host), 1);
    std::string expected = "Lumbra agent: can't listen on " + AgentSocket::path().string() + ": ";
    std::string output = readFile(logs / "host.log");
    EXPECT_EQ(output.rfind(expected, 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}
