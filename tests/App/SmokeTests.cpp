#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

// Starts `program`, checks it is still running after two seconds, then sends SIGTERM and
// expects it to leave with status 0.
void expectStaysUpAndEndsOnSIGTERM(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   const std::filesystem::path& log,
                                   const std::function<void()>& whileRunning = [] {}) {
    ChildProcess child(argv, env, log);
    ASSERT_FALSE(child.waitFor(2s)) << argv[0] << " ended early:\n" << contents(log);
    whileRunning();
    child.signal(SIGTERM);
    auto status = child.waitFor(10s);
    ASSERT_TRUE(status) << argv[0] << " ignored SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << argv[0] << " died by signal " << WTERMSIG(*status) << ":\n" << contents(log);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << contents(log);
    EXPECT_EQ(contents(log).find("CRITICAL"), std::string::npos) << contents(log);
}

}  // namespace

TEST(Smoke, AgentStaysUpAndExitsCleanlyOnSIGTERM) {
    IsolatedHome home;
    expectStaysUpAndEndsOnSIGTERM({buildPath("LumbraAgent/lumbra-agent").string()}, environmentWith({}),
                                  home.path() / "agent.log");
}

TEST(Smoke, AppOpensItsWindowOnAVirtualDisplayAndExitsCleanlyOnSIGTERM) {
    IsolatedHome home;
    VirtualDisplay display(home.path());
    expectStaysUpAndEndsOnSIGTERM({buildPath("Lumbra/lumbra").string()}, display.environment(),
                                  home.path() / "app.log", [&] {
                                      // The window is mapped on the display under its title.
                                      ChildProcess query({"/usr/bin/xwininfo", "-root", "-tree", "-display",
                                                          display.display()},
                                                         environmentWith({}), home.path() / "windows.txt");
                                      ASSERT_TRUE(query.waitFor(10s));
                                      EXPECT_NE(contents(home.path() / "windows.txt").find("\"Lumbra\""),
                                                std::string::npos)
                                          << contents(home.path() / "windows.txt");
                                  });
}
