#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Agent/AgentSocket.h"
#include "App/AppTestSupport.h"
#include "common/ChildProcess.h"
#include "common/TestSupport.h"

using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts `program`, waits until `ready` holds (polled, at most 60 s, while it runs),
// checks it is still running two seconds later, then sends SIGTERM and expects it to
// leave with status 0.
void expectStaysUpAndEndsOnSIGTERM(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   const std::filesystem::path& log,
                                   const std::function<bool()>& ready = [] { return true; }) {
    ChildProcess child(argv, env, log);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ready()) {
        ASSERT_FALSE(child.waitFor(200ms)) << argv[0] << " ended early:\n" << contents(log);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << argv[0] << " never became ready:\n" << contents(log);
    }
    ASSERT_FALSE(child.waitFor(2s)) << argv[0] << " ended early:\n" << contents(log);
    child.signal(SIGTERM);
    auto status = child.waitFor(eventWait);
    ASSERT_TRUE(status) << argv[0] << " ignored SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << argv[0] << " died by signal " << WTERMSIG(*status) << ":\n" << contents(log);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << contents(log);
    EXPECT_EQ(contents(log).find("CRITICAL"), std::string::npos) << contents(log);
}

}  // namespace

TEST(Smoke, AgentStaysUpAndExitsCleanlyOnSIGTERM) {
    IsolatedHome home;
    // Ready once it listens, which it does after it has taken over SIGTERM.
    expectStaysUpAndEndsOnSIGTERM({buildPath("LumbraAgent/lumbra-agent").string()}, environmentWith({}),
                                  home.path() / "agent.log",
                                  [] { return std::filesystem::exists(lumbra::AgentSocket::path()); });
}

TEST(Smoke, AppOpensItsWindowOnAVirtualDisplayAndExitsCleanlyOnSIGTERM) {
    IsolatedHome home;
    LaunchedAgents agents;
    VirtualDisplay display(home.path());
    // Ready once the window is mapped on the display under its title.
    auto windows = home.path() / "windows.txt";
    auto windowShown = [&] {
        ChildProcess query({"/usr/bin/xwininfo", "-root", "-tree", "-display", display.display()}, environmentWith({}),
                           windows);
        query.waitFor(eventWait);
        bool shown = contents(windows).find("\"Lumbra\"") != std::string::npos;
        std::filesystem::remove(windows);
        return shown;
    };
    expectStaysUpAndEndsOnSIGTERM({buildPath("Lumbra/lumbra").string()}, display.environment(),
                                  home.path() / "app.log", windowShown);
}
