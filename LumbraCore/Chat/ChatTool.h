#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Support/Coding.h"

namespace lumbra {

// One tool call of the assistant, as the transcript shows it.
struct ChatTool {
    enum class State { running, done, failed };

    std::string id;  // Claude Code's tool-use id, also the item's identity
    std::string name;
    JSONValue input;
    State state = State::running;
    std::optional<std::string> result;

    // How a tool's name is shown: MCP tools as "Server · tool words" ("Browser open"
    // for the agent's own), everything else unchanged.
    static std::string shownName(std::string_view name);
    // The one-line title of a call: the shown name, then the file or the first line of
    // the text the call is about, when it has one.
    static std::string summary(std::string_view name, const JSONValue& input);
    std::string summary() const { return summary(name, input); }
    // Calls the transcript leaves out: plan-mode and housekeeping tools, and writes
    // into Claude Code's own plan files.
    static bool isInternal(std::string_view name, const JSONValue& input);
    bool isInternal() const { return isInternal(name, input); }

    friend bool operator==(const ChatTool&, const ChatTool&) = default;
};

template <>
struct Codec<ChatTool::State> {
    static JSONValue encode(ChatTool::State state, const CodingStyle& style);
    static ChatTool::State decode(const JSONValue& json, const CodingStyle& style);
};

template <>
struct Codec<ChatTool> {
    static JSONValue encode(const ChatTool& tool, const CodingStyle& style);
    static ChatTool decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
