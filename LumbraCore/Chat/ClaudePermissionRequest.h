#pragma once

#include <optional>
#include <string>

#include "Support/Coding.h"

namespace lumbra {

// Claude Code asking whether a tool may run.
struct ClaudePermissionRequest {
    std::string requestID;
    std::string toolName;
    JSONValue input;
    std::optional<std::string> description;
    std::optional<std::string> toolUseID;

    const std::string& id() const { return requestID; }
    // The proposed plan of a request to leave plan mode.
    std::optional<std::string> plan() const;

    friend bool operator==(const ClaudePermissionRequest&, const ClaudePermissionRequest&) = default;
};

template <>
struct Codec<ClaudePermissionRequest> {
    static JSONValue encode(const ClaudePermissionRequest& request, const CodingStyle& style);
    static ClaudePermissionRequest decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
