#pragma once

// The official MCP client (tests/AgentProgram/mcp-client.mjs, the SDK's stdio transport)
// over "lumbra-agent --mcp" for one project, calling the tools as a test asks, as Claude
// Code would, and matching each result to its call.

#include <glib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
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

    // Sends a call of the tool; its result comes by `answered` or `answerTo` with the id.
    int send(const std::string& tool, const JSONValue& arguments = JSONValue::object({})) {
        int id = ++sent_;
        client_.write(JSONValue::object({{"id", id}, {"name", tool}, {"arguments", arguments}}).compact() + "\n");
        return id;
    }
    // The result of call `id` if it has come, without waiting. The results of other calls
    // read meanwhile are kept for theirs.
    std::optional<JSONValue> answered(int id) {
        for (auto& line : client_.takeLines()) {
            auto parsed = JSONValue::parse(line);
            auto number = parsed ? (*parsed)["id"].number() : std::nullopt;
            if (!number) {
                ADD_FAILURE() << "the client wrote a line that answers no call: " << line;
                continue;
            }
            results_.insert_or_assign(static_cast<int>(*number), (*parsed)["result"]);
        }
        auto found = results_.find(id);
        if (found == results_.end()) return std::nullopt;
        auto result = std::move(found->second);
        results_.erase(found);
        return result;
    }
    // The result of call `id` ({"content": [...], "isError": ...}); a failure of the test,
    // and null, when none came within the wait.
    JSONValue answerTo(int id, std::chrono::milliseconds timeout = eventWait) {
        std::optional<JSONValue> result;
        if (!runLoopUntil([&] { return (result = answered(id)).has_value(); }, timeout))
            ADD_FAILURE() << "no result for call " << id << " within " << timeout.count() << " ms";
        return result.value_or(JSONValue());
    }
    JSONValue call(const std::string& tool, const JSONValue& arguments = JSONValue::object({})) {
        return answerTo(send(tool, arguments));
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
    int sent_ = 0;
    // Results that came before their call was asked about, by call id.
    std::map<int, JSONValue> results_;
};

}  // namespace lumbra::test
