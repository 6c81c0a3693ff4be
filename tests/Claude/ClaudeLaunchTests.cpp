/*
 * Checks the exact argument list that a ClaudeLaunch produces, order included. Each case pairs a
 * launch with the shared opening arguments plus its own tail.
 */
#include <gtest/gtest.h>

#include "Claude/ClaudeLaunch.h"

namespace lumbra {
namespace {

using Arguments = std::vector<std::string>;

// Ends with the flag --permission-mode, so whatever is appended must begin with the mode's value.
const Arguments common = {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                          "--permission-prompt-tool", "stdio", "--permission-mode"};

// Takes its left side by value, so common stays unchanged from case to case.
Arguments operator+(Arguments a, const Arguments& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ClaudeLaunch, ArgumentsForEachCombination) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        const char* name;
        // Filled by position below, so reordering the fields of ClaudeLaunch would change what the
        // cases mean.
        ClaudeLaunch launch;
        Arguments expected;
    };
    const std::string config1 = R"({"mcpServers":{"lumbra":{"args":["--mcp"],"command":"/opt/x y/agent"}}})";
    const std::string config2 = R"({"mcpServers":{}})";
    // Quotes, a line feed and shell syntax must arrive unchanged as one argument, with no quoting
    // added.
    const std::string prompt = "Line one\nLine \"two\" $(rm -rf ~) `id` 'q'";
    Case cases[] = {
        {"bare new session", {"/c", "/p", id, false, "default", std::nullopt, {}, false},
         common + Arguments{"default", "--session-id", id}},
        {"resumed", {"/c", "/p", id, true, "plan", std::nullopt, {}, false}, common + Arguments{"plan", "--resume", id}},
        {"partial messages", {"/c", "/p", id, false, "default", std::nullopt, {}, true},
         common + Arguments{"default", "--session-id", id, "--include-partial-messages"}},
        {"everything", {"/c", "/p", id, true, "plan", prompt, {config1, config2}, true},
         common + Arguments{"plan", "--resume", id, "--include-partial-messages", "--append-system-prompt", prompt,
                            "--mcp-config", config1, config2}},
        {"empty prompt still passed", {"/c", "/p", id, false, "default", std::string(), {config1}, false},
         common + Arguments{"default", "--session-id", id, "--append-system-prompt", "", "--mcp-config", config1}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.launch.arguments(), c.expected) << c.name;
    // Nine shared arguments, then the mode, --session-id and the ID.
    EXPECT_EQ(cases[0].launch.arguments().size(), 12u);
}

}  // namespace
}  // namespace lumbra
