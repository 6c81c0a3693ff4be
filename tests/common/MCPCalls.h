#pragma once

// The official MCP client (tests/AgentProgram/mcp-client.mjs, the SDK's stdio transport)
// over "lumbra-agent --mcp" for one project, calling the tools one at a time as a test
// asks, as Claude Code would.

#include <glib.h>

#include <chrono>
#include <string>
#include <vector>

#include "Support/JSONValue.h"
#include "common/AgentProgram.h"
#include "common/ChildProcess.h"
#include "common/TestSupport.h"

namespace lumbra::test {

// Node, as the person's path finds it; empty when it is missing.
inline std::string nodeProgram() {
    gchar* found = g_find_program_in_path("node");
    std::string path = found ? found : "";
    g_free(found);
    return path;
}

// The lines `child` writes until `count` came, the main loop running meanwhile.
inline std::vector<std::string> linesFrom(ChildProcess& child, std::size_t count,
                                          std::chrono::milliseconds timeout = eventWait) {
    std::vector<std::string> lines;
    runLoopUntil(
        [&] {
            for (auto& line : child.takeLines()) lines.push_back(std::move(line));
            return lines.size() >= count;
        },
        timeout);
    return lines;
}

class MCPCalls {
public:
    explicit MCPCalls(const std::string& project)
        : client_({nodeProgram(), std::string(LUMBRA_SOURCE_DIR) + "/tests/AgentProgram/mcp-client.mjs", agentProgram(),
                   project, "-"},
                  environmentWith({}), std::nullopt, true) {}

    // The tool's result ({"content": [...], "isError": ...}), null when none came.
    JSONValue call(const std::string& tool, const JSONValue& arguments = JSONValue::object({})) {
        client_.write(JSONValue::object({{"name", tool}, {"arguments", arguments}}).compact() + "\n");
        auto lines = linesFrom(client_, 1);
        auto parsed = lines.size() == 1 ? JSONValue::parse(lines.front()) : std::nullopt;
        return parsed.value_or(JSONValue());
    }
    // The text of a result's first item.
    static std::string text(const JSONValue& result) {
        const auto* content = result["content"].array();
        const auto* string = content && !content->empty() ? content->front()["text"].stringIf() : nullptr;
        return string ? *string : std::string();
    }
    static bool isError(const JSONValue& result) { return result["isError"] == JSONValue(true); }

    // The client's exit status once its input has ended.
    std::optional<int> end() {
        client_.closeInput();
        return exitStatus(client_);
    }

private:
    ChildProcess client_;
};

}  // namespace lumbra::test
