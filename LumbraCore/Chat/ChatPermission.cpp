/*
 * Converts a permission and its state to JSON and back; the state is coded by name within the
 * permission's "state" member.
 */
#include "Chat/ChatPermission.h"

namespace lumbra {

namespace {
// In the order of State's enumerators, pending first and denied last; change both together, since
// encode and decode share this table.
constexpr std::array<std::string_view, 3> caseNames{"pending", "allowed", "denied"};
}  // namespace

JSONValue Codec<ChatPermission::State>::encode(ChatPermission::State state, const CodingStyle&) {
    return encodeUnitCase(state, caseNames);
}

ChatPermission::State Codec<ChatPermission::State>::decode(const JSONValue& json, const CodingStyle& style) {
    return readUnitCase<ChatPermission::State>(json, caseNames, style);
}

JSONValue Codec<ChatPermission>::encode(const ChatPermission& permission, const CodingStyle& style) {
    return ObjectWriter(style).set("request", permission.request).set("state", permission.state).take();
}

ChatPermission Codec<ChatPermission>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // Fills the struct by position, request then state.
    return {r.get<ClaudePermissionRequest>("request"), r.get<ChatPermission::State>("state")};
}

}  // namespace lumbra
