// The host-mode agent under hostile load and faults: its children, its start beside
// other hosts, its memory and its file descriptors.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "Agent/AgentSocket.h"
#include "Support/UUID.h"
#include "common/AgentChatFixture.h"
#include "common/AgentProgram.h"
#include "common/ProcStatus.h"
#include "common/RawSocket.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// Gone for good: no such process, or one that has ended and waits to be reaped.
bool gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

int connectRaw() { return connectUnix(AgentSocket::path()); }

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}

// The agent's chats with a short grace for their Claude Code to end.
class HostHardening : public AgentChatFixture {
protected:
    ScopedEnv grace{"LUMBRA_AGENT_GRACE_MS", "100"};

    // Starts a turn on `client` whose Claude Code hangs, and gives its pid.
    pid_t startHangingTurn(AgentTestClient& client, const FakeClaude& fake) {
        client.send(AgentRequest{AgentRequest::Open{project, chat}});
        client.send(AgentRequest{AgentRequest::Send{chat.id, "Hello"}});
        EXPECT_TRUE(runLoopUntil([&] { return fake.isHanging(); }));
        return static_cast<pid_t>(fake.header()["pid"].integer().value_or(0));
    }
};

}  // namespace

TEST_F(HostHardening, NoClaudeCodeOutlivesTheAgent) {
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        // A child that ignores both the end of its input and SIGTERM.
        FakeClaude fake;
        fake.script("init\nwait \"type\":\"user\"\nhang\n");
        auto host = startHostAgent(logs / "agent.log");
        pid_t child;
        {
            AgentTestClient client(AgentSocket::path());
            child = startHangingTurn(client, fake);
        }
        ASSERT_GT(child, 0);
        ASSERT_FALSE(gone(child));
        // Asked to end, the agent waits for its children and kills what is left; killed
        // itself, its children go with it.
        host->signal(signal);
        EXPECT_TRUE(host->waitFor(eventWait).has_value());
        EXPECT_TRUE(runLoopUntil([&] { return gone(child); }));
        if (!gone(child)) ::kill(child, SIGKILL);
        std::filesystem::remove(agentPidFile());
    }
}

TEST_F(HostHardening, HostsStartedTogetherLeaveExactlyOne) {
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::unique_ptr<ChildProcess>> hosts;
        for (int i = 0; i < 2; ++i)
            hosts.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{agentProgram()}, environmentWith({}),
                                                           logs / "agent.log"));
        // One of them ends; the other is the one recorded, and serves.
        auto ended = [&]() -> ChildProcess* {
            for (auto& host : hosts)
                if (host->waitFor(0ms)) return host.get();
            return nullptr;
        };
        ASSERT_TRUE(runLoopUntil([&] { return ended() != nullptr; }));
        ChildProcess* survivor = hosts[0].get() == ended() ? hosts[1].get() : hosts[0].get();
        EXPECT_FALSE(survivor->waitFor(0ms).has_value());
        EXPECT_TRUE(serves(*survivor));
        AgentTestClient client(AgentSocket::path());
        client.sync();
        EXPECT_TRUE(client.isReady());
        survivor->signal(SIGTERM);
        EXPECT_EQ(exitStatus(*survivor), 0);
    }
}

TEST_F(HostHardening, AnIdleClientCostsLittleMemory) {
    auto host = startHostAgent(logs / "agent.log");
    std::vector<int> warmUp;
    for (int i = 0; i < 20; ++i) warmUp.push_back(connectRaw());
    for (int fd : warmUp) ASSERT_FALSE(ask(fd, R"({"workspace":{}})").empty());
    const long before = procStatus(host->pid(), "VmRSS");
    constexpr int clients = 200;
    std::vector<int> fds;
    for (int i = 0; i < clients; ++i) {
        fds.push_back(connectRaw());
        ASSERT_FALSE(ask(fds.back(), R"({"workspace":{}})").empty()) << i;
    }
    const long perClient = (procStatus(host->pid(), "VmRSS") - before) * 1024 / clients;
    RecordProperty("bytes_per_idle_client", std::to_string(perClient));
    EXPECT_LT(perClient, 64 * 1024);
    for (int fd : fds) ::close(fd);
    for (int fd : warmUp) ::close(fd);
}

TEST_F(HostHardening, NoLineCostsItsWeightInMemory) {
    // One line from a client holding eight million numbers, and one line of 100 MB from
    // Claude Code: neither is kept, neither grows the agent far.
    claude.script("init\nwait \"type\":\"user\"\nprint-long 100000000\nreply Still here\nresult\n");
    auto host = startHostAgent(logs / "agent.log");
    int fd = connectRaw();
    std::string numbers = R"({"workspace":{"padding":[)";
    for (int i = 0; i < 8'000'000; ++i) numbers += "0,";
    numbers += "0]}}";
    EXPECT_TRUE(ask(fd, numbers + "\n" + R"({"workspace":{}})").starts_with(R"({"workspace")"));
    numbers = std::string();
    EXPECT_LT(procStatus(host->pid(), "VmHWM"), 100 * 1024) << "the numbers were never all decoded";

    AgentTestClient client(AgentSocket::path());
    client.send(AgentRequest{AgentRequest::Open{project, chat}});
    client.send(AgentRequest{AgentRequest::Send{chat.id, "Hello"}});
    ASSERT_TRUE(runLoopUntil(
        [&] {
            for (const auto& status : client.all<AgentEvent::Status>())
                if (status.chatID == chat.id && status.status == ChatStatus::idle && status.chat.started) return true;
            return false;
        }));
    EXPECT_TRUE(saw(client, "Still here")) << "the chat goes on";
    EXPECT_LT(procStatus(host->pid(), "VmRSS"), 64 * 1024) << "the long line's room was given back";
    EXPECT_EQ(countOf(readFile(logs / "agent.log"), "dropped a line of Claude Code's output"), 1u);
    ::close(fd);
}

TEST_F(HostHardening, FileDescriptorsAreRaisedToTheLimitAndRunningOutIsQuiet) {
    // Started with a soft limit below the hard one, the agent raises it.
    struct rlimit mine {};
    getrlimit(RLIMIT_NOFILE, &mine);
    ASSERT_GT(mine.rlim_max, 256u);
    struct rlimit lowered = mine;
    lowered.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &lowered);
    auto host = startHostAgent(logs / "agent.log");
    setrlimit(RLIMIT_NOFILE, &mine);
    struct rlimit its {};
    ASSERT_EQ(prlimit(host->pid(), RLIMIT_NOFILE, nullptr, &its), 0);
    EXPECT_EQ(its.rlim_cur, mine.rlim_max);

    // Now out of descriptors: it says so once and waits, rather than spin and flood its log.
    struct rlimit tight = {48, 48};
    ASSERT_EQ(prlimit(host->pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
    std::vector<int> fds;
    for (int i = 0; i < 80; ++i) fds.push_back(connectRaw());
    ASSERT_TRUE(runLoopUntil([&] { return readFile(logs / "agent.log").find("can't take a new connection") != std::string::npos; }));
    runLoopUntil([] { return false; }, 500ms);
    EXPECT_EQ(countOf(readFile(logs / "agent.log"), "\n"), 1u) << readFile(logs / "agent.log").substr(0, 2000);
    // Descriptors come back: everyone waiting is served.
    for (int i = 0; i < 60; ++i) ::close(fds[static_cast<std::size_t>(i)]);
    for (std::size_t i = 60; i < fds.size(); ++i)
        EXPECT_TRUE(ask(fds[i], R"({"workspace":{}})").starts_with(R"({"workspace")")) << i;
    for (std::size_t i = 60; i < fds.size(); ++i) ::close(fds[i]);
}

TEST_F(HostHardening, MCPServersCallingAtOnceAllReachTheApp) {
    auto host = startHostAgent(logs / "agent.log");
    AgentTestClient app(AgentSocket::path());
    app.onEvent = [&](const AgentEvent& event) {
        if (const auto* browser = event.as<AgentEvent::Browser>())
            app.send(AgentRequest{AgentRequest::BrowserResult{browser->id, BrowserResult{"Seen", {}, {}}}});
    };
    app.sync();
    constexpr int servers = 40;
    std::vector<std::unique_ptr<ChildProcess>> mcp;
    for (int i = 0; i < servers; ++i)
        mcp.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{agentProgram(), "--mcp", "--project", "/p"},
                                                     environmentWith({}), logs / "mcp.log", true));
    for (auto& server : mcp)
        server->write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"browser_close"}})" "\n");
    std::vector<std::string> answers;
    ASSERT_TRUE(runLoopUntil(
        [&] {
            for (auto& server : mcp)
                for (auto& line : server->takeLines()) answers.push_back(line);
            return answers.size() == servers;
        }));
    for (const auto& answer : answers) EXPECT_NE(answer.find("Seen"), std::string::npos) << answer;
}

TEST_F(HostHardening, AHostWhoseSocketANewerHostTookEnds) {
    auto older = startHostAgent(logs / "older.log");
    // A newer host elsewhere (its own data folder), and its socket and record put in
    // place here, as if its request to end had been lost.
    TempDir elsewhere;
    ChildProcess newer({agentProgram()}, environmentWith({{"XDG_DATA_HOME", elsewhere.path().string()}}), logs / "newer.log");
    ASSERT_TRUE(runLoopUntil([&] { return std::filesystem::exists(elsewhere / "Lumbra/agent.pid"); }));
    std::filesystem::remove(AgentSocket::path());
    int taken = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, AgentSocket::path().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    writeFile(agentPidFile(), std::to_string(newer.pid()) + "\n");
    // The older one finds out at its next look at the socket, and ends.
    EXPECT_EQ(exitStatus(*older), 0);
    EXPECT_FALSE(newer.waitFor(0ms).has_value());
    ::close(taken);
}
