#pragma once

// Runs one of the Python scripts that drive a program through the accessibility tree
// (tests/<Folder>/*_atspi.py, with tests/common/atspi_driver.py) and collects what it
// reported.

#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ChildProcess.h"
#include "common/TestSupport.h"

namespace lumbra::test {

// The bound of each of a script's waits for the app (a node, a state, an answer): a
// script makes many, all within the test's time.
inline constexpr std::chrono::milliseconds scriptStepWait = eventWait / 3;

// Runs the script at `script` (relative to the source tree) with `args` in `env`,
// writing its output to `out`; `during` runs while it does. Expects it to end within the
// test's time, showing `appLog` and the state of this process's displays when it
// doesn't. Its reports, merged.
inline nlohmann::json runAccessibilityScript(const std::string& script, const std::vector<std::string>& args,
                                             std::vector<std::string> env, const std::filesystem::path& out,
                                             const std::filesystem::path& appLog,
                                             const std::function<void()>& during = {}) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(LUMBRA_SOURCE_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("LUMBRA_STEP_WAIT=" +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(scriptStepWait).count()));
    ChildProcess child(argv, env, out);
    if (during) during();
    // Room to tell what went wrong before CTest would end the test.
    auto status = child.waitFor(testLimit - std::chrono::minutes(1));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << readFile(out) << "\napp:\n" << readFile(appLog) << "\n" << VirtualDisplay::states();
    nlohmann::json merged = nlohmann::json::object();
    std::istringstream lines(readFile(out));
    for (std::string line; std::getline(lines, line);)
        if (auto parsed = nlohmann::json::parse(line, nullptr, false); parsed.is_object()) merged.update(parsed);
    return merged;
}

}  // namespace lumbra::test
