#include "Chat/ChatPermission.h"

namespace lumbra {

JSONValue Codec<ChatPermission::State>::encode(ChatPermission::State state, const CodingStyle&) {
    switch (state) {
        case ChatPermission::State::pending: return encodeCase("pending");
        case ChatPermission::State::allowed: return encodeCase("allowed");
        case ChatPermission::State::denied: return encodeCase("denied");
    }
    return encodeCase("pending");
}

ChatPermission::State Codec<ChatPermission::State>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"pending", "allowed", "denied"}, style);
    if (c.name == "allowed") return ChatPermission::State::allowed;
    if (c.name == "denied") return ChatPermission::State::denied;
    return ChatPermission::State::pending;
}

JSONValue Codec<ChatPermission>::encode(const ChatPermission& permission, const CodingStyle& style) {
    return ObjectWriter(style).set("request", permission.request).set("state", permission.state).take();
}

ChatPermission Codec<ChatPermission>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    return {r.get<ClaudePermissionRequest>("request"), r.get<ChatPermission::State>("state")};
}

}  // namespace lumbra
