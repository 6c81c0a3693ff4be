#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Chat/ClaudeBlock.h"
#include "Chat/ClaudePermissionRequest.h"
#include "Chat/ClaudeSessionInfo.h"
#include "Chat/ClaudeTurnResult.h"
#include "Support/Coding.h"

namespace lumbra {

// One thing Claude Code said: a parsed line of its output or of a saved transcript.
struct ClaudeEvent {
    struct Started {
        ClaudeSessionInfo info;
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct Assistant {
        std::string messageID;
        std::vector<ClaudeBlock> blocks;
        friend bool operator==(const Assistant&, const Assistant&) = default;
    };
    struct TextDelta {
        std::optional<std::string> messageID;
        std::int64_t index = 0;
        std::string text;
        friend bool operator==(const TextDelta&, const TextDelta&) = default;
    };
    struct ToolResult {
        std::string toolUseID;
        std::string text;
        bool isError = false;
        friend bool operator==(const ToolResult&, const ToolResult&) = default;
    };
    struct Permission {
        ClaudePermissionRequest request;
        friend bool operator==(const Permission&, const Permission&) = default;
    };
    struct PermissionWithdrawn {
        std::string requestID;
        friend bool operator==(const PermissionWithdrawn&, const PermissionWithdrawn&) = default;
    };
    struct Result {
        ClaudeTurnResult result;
        friend bool operator==(const Result&, const Result&) = default;
    };
    struct Other {
        std::string label;
        friend bool operator==(const Other&, const Other&) = default;
    };

    std::variant<Started, Assistant, TextDelta, ToolResult, Permission, PermissionWithdrawn, Result, Other> value;

    // One line of Claude Code's stream-JSON output, or nothing for a line it can't use.
    // Stream event lines take the quick reading (ClaudeStreamEventParser); the rest, and
    // whatever it leaves undecided, the generic one.
    static std::optional<ClaudeEvent> parse(std::string_view line);
    // The same reading of any line through the generic JSON value.
    static std::optional<ClaudeEvent> parseGeneric(std::string_view line);
    // The text of a tool result's content: a string as is, or the "text" members of an
    // array's objects joined by line feeds.
    static std::string toolResultText(const JSONValue& content);

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const ClaudeEvent&, const ClaudeEvent&) = default;
};

template <>
struct Codec<ClaudeEvent> {
    static JSONValue encode(const ClaudeEvent& event, const CodingStyle& style);
    static void write(JSONWriter& writer, const ClaudeEvent& event, const CodingStyle& style);
    static ClaudeEvent decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
