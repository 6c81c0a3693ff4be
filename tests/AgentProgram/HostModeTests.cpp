#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "Agent/AgentSocket.h"
#include "Agent/ChatHost.h"
#include "common/AgentTestClient.h"
#include "common/AgentProgram.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

bool runs(ChildProcess& process) { return !process.waitFor(0ms).has_value(); }

// Asks `host` to end with `signal`; whether it ended well and took its record along.
bool endsWell(ChildProcess& host, int signal = SIGTERM) {
    host.signal(signal);
    return exitStatus(host) == 0 && !std::filesystem::exists(agentPidFile());
}

}  // namespace

TEST(HostMode, TheNewestAgentServesAndTheOlderOneEnds) {
    IsolatedHome home;
    TempDir logs;
    auto first = startHostAgent(logs / "first.log");
    // An MCP server of the same program, started after the first host.
    ChildProcess mcp({agentProgram(), "--mcp", "--project", "/p"}, environmentWith({}), logs / "mcp.log", true);

    auto second = startHostAgent(logs / "second.log");
    EXPECT_EQ(exitStatus(*first), 0);
    AgentTestClient client(AgentSocket::path());
    EXPECT_TRUE(client.isReady());
    client.sync();

    EXPECT_TRUE(runs(mcp));
    mcp.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    std::vector<std::string> answer;
    runLoopUntil([&] { return !(answer = mcp.takeLines()).empty(); });
    EXPECT_EQ(answer, std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{}})"});

    // The last one out takes its record along.
    EXPECT_TRUE(endsWell(*second));
}

TEST(HostMode, ARecordNamingAnythingButAHostAgentIsLeftAlone) {
    IsolatedHome home;
    TempDir logs;
    std::filesystem::create_directories(agentPidFile().parent_path());
    // Another program of this user, and an MCP server of the agent program itself.
    ChildProcess other({"/bin/sleep", "30"}, environmentWith({}));
    ChildProcess mcp({agentProgram(), "--mcp"}, environmentWith({}), logs / "mcp.log", true);
    for (ChildProcess* stale : {&other, &mcp}) {
        writeFile(agentPidFile(), std::to_string(stale->pid()) + "\n");
        auto host = startHostAgent(logs / "host.log");
        EXPECT_TRUE(endsWell(*host));
        EXPECT_TRUE(runs(*stale));
    }
    // Nonsense in the record is no pid at all.
    for (const char* text : {"", "1\n", "-5\n", "abc\n", "99999999999999999999\n"}) {
        SCOPED_TRACE(text);
        writeFile(agentPidFile(), text);
        auto host = startHostAgent(logs / "host.log");
    }
}

TEST(HostMode, EverySignalOfTheEndClosesTheAgent) {
    IsolatedHome home;
    TempDir logs;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        auto host = startHostAgent(logs / "host.log");
        EXPECT_TRUE(endsWell(*host, signal));
    }
}

TEST(HostMode, AFailedListenLogsOneLineAndEnds) {
    IsolatedHome home;
    TempDir logs;
    // The data folder's place is taken by a file.
    writeFile(home.dataHome() / "Lumbra", "");
    ChildProcess host({agentProgram()}, environmentWith({}), logs / "host.log");
    EXPECT_EQ(exitStatus(host), 1);
    std::string expected = "Lumbra agent: can't listen on " + AgentSocket::path().string() + ": ";
    std::string output = readFile(logs / "host.log");
    EXPECT_EQ(output.rfind(expected, 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}
