/*
 * Pairs a permission request with its answer and declares how both are coded as JSON. The state
 * has its own codec, which the permission's codec uses for its "state" member.
 */
#pragma once

#include "Chat/ClaudePermissionRequest.h"
#include "Support/Coding.h"

namespace lumbra {

// One permission request of Claude Code in the transcript, with the person's answer.
struct ChatPermission {
    enum class State { pending, allowed, denied };

    ClaudePermissionRequest request;
    // A request built without a state counts as unanswered.
    State state = State::pending;

    friend bool operator==(const ChatPermission&, const ChatPermission&) = default;
};

template <>
struct Codec<ChatPermission::State> {
    static JSONValue encode(ChatPermission::State state, const CodingStyle& style);
    static ChatPermission::State decode(const JSONValue& json, const CodingStyle& style);
};

template <>
struct Codec<ChatPermission> {
    static JSONValue encode(const ChatPermission& permission, const CodingStyle& style);
    static ChatPermission decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
