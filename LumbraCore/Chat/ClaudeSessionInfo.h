/*
 * A plain value for the facts of a session start, compared member by member, with its JSON codec.
 */
#pragma once

#include <optional>
#include <string>

#include "Support/Coding.h"

namespace lumbra {

// What Claude Code reports when its session starts.
struct ClaudeSessionInfo {
    std::string sessionID;
    std::string cwd;
    // Optional, unlike the two above: a missing model stays distinct from an empty string.
    std::optional<std::string> model;
    std::optional<std::string> permissionMode;

    friend bool operator==(const ClaudeSessionInfo&, const ClaudeSessionInfo&) = default;
};

template <>
struct Codec<ClaudeSessionInfo> {
    static JSONValue encode(const ClaudeSessionInfo& info, const CodingStyle& style);
    static ClaudeSessionInfo decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
