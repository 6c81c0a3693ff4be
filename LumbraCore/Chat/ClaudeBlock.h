/*
 * Models a content block as a variant of text, thinking or a tool call, and declares its JSON
 * codec. Callers ask for a kind with as and get null when the block holds another.
 */
#pragma once

#include <string>
#include <variant>

#include "Support/Coding.h"

namespace lumbra {

// One content block of an assistant message.
struct ClaudeBlock {
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    // Has the same shape as Text; the separate type is what keeps the two kinds apart in the
    // variant.
    struct Thinking {
        std::string text;
        friend bool operator==(const Thinking&, const Thinking&) = default;
    };
    struct ToolUse {
        std::string id;
        std::string name;
        JSONValue input;
        friend bool operator==(const ToolUse&, const ToolUse&) = default;
    };
    // A default-constructed block holds an empty Text, the first alternative.
    std::variant<Text, Thinking, ToolUse> value;

    // The pointer leads into this block, so it is valid only while the block lives and keeps its
    // alternative.
    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const ClaudeBlock&, const ClaudeBlock&) = default;
};

template <>
struct Codec<ClaudeBlock> {
    static JSONValue encode(const ClaudeBlock& block, const CodingStyle& style);
    static ClaudeBlock decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
