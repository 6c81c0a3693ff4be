// The private display the display suites run their programs on, as the X clients of a
// test use it: one after another, each connecting while the one before is leaving.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "common/ChildProcess.h"
#include "common/TestSupport.h"

using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// Runs an X client on `display` to its end; its output, or the reason it failed.
std::pair<bool, std::string> run(const VirtualDisplay& display, const std::vector<std::string>& argv,
                                 const std::filesystem::path& out) {
    std::filesystem::remove(out);
    ChildProcess client(argv, environmentWith({{"DISPLAY", display.display()}}), out);
    auto status = client.waitFor(eventWait);
    return {status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0, readFile(out)};
}

}  // namespace

// A server that resets when its last client leaves drops what that client left on the
// display, and every connection still being set up: the app, starting slowly while the
// accessibility script's short look-up leaves, finds "cannot open display". Each client
// here is the only one while it runs.
TEST(VirtualDisplay, WhatAClientLeavesStaysAndTheNextClientGetsIn) {
    TempDir folder;
    VirtualDisplay display(folder.path());
    auto out = folder / "xprop.txt";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto value = "mark-" + std::to_string(round);
        auto [set, setOutput] =
            run(display, {"/usr/bin/xprop", "-root", "-f", "LUMBRA_MARK", "8s", "-set", "LUMBRA_MARK", value}, out);
        ASSERT_TRUE(set) << setOutput << display.state();
        auto [read, readOutput] = run(display, {"/usr/bin/xprop", "-root", "LUMBRA_MARK"}, out);
        ASSERT_TRUE(read) << readOutput << display.state();
        EXPECT_EQ(readOutput, "LUMBRA_MARK(STRING) = \"" + value + "\"\n") << display.state();
    }
}
