/*
 * Holds a permission decision as a variant of two cases, built through two factories and inspected
 * through a typed accessor, with a codec to carry it as JSON.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Support/Coding.h"

namespace lumbra {

// The answer to a permission request.
struct ClaudePermissionDecision {
    // Without input the tool runs with the request's own input.
    struct Allow {
        std::optional<JSONValue> input;
        friend bool operator==(const Allow&, const Allow&) = default;
    };
    struct Deny {
        std::string message;
        bool interrupt = false;
        friend bool operator==(const Deny&, const Deny&) = default;
    };
    // The first alternative is the default, so a default-constructed decision is an Allow without
    // input. Putting Deny first would change that.
    std::variant<Allow, Deny> value;

    static ClaudePermissionDecision allow(std::optional<JSONValue> input = std::nullopt) { return {Allow{std::move(input)}}; }
    static ClaudePermissionDecision deny(std::string message, bool interrupt) { return {Deny{std::move(message), interrupt}}; }

    // Gives null when the value holds the other case. The pointer reaches into this object and
    // ends with it.
    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const ClaudePermissionDecision&, const ClaudePermissionDecision&) = default;
};

template <>
struct Codec<ClaudePermissionDecision> {
    static JSONValue encode(const ClaudePermissionDecision& decision, const CodingStyle& style);
    static ClaudePermissionDecision decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
