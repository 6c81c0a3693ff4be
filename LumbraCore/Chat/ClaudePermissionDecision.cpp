/*
 * Writes a permission decision as a named case, "allow" or "deny", with a payload of that case's
 * fields, and reads it back. Both directions must spell these names alike.
 */
#include "Chat/ClaudePermissionDecision.h"

namespace lumbra {

JSONValue Codec<ClaudePermissionDecision>::encode(const ClaudePermissionDecision& decision, const CodingStyle& style) {
    ObjectWriter payload(style);
    if (auto* allow = decision.as<ClaudePermissionDecision::Allow>())
        return encodeCase("allow", payload.set("input", allow->input));
    // The variant has two alternatives, so what isn't Allow is Deny; with a third, this std::get
    // could throw std::bad_variant_access.
    auto& deny = std::get<ClaudePermissionDecision::Deny>(decision.value);
    return encodeCase("deny", payload.set("message", deny.message).set("interrupt", deny.interrupt));
}

ClaudePermissionDecision Codec<ClaudePermissionDecision>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"allow", "deny"}, style);
    if (c.name == "allow") return ClaudePermissionDecision::allow(c.payload.get<std::optional<JSONValue>>("input"));
    return ClaudePermissionDecision::deny(c.payload.get<std::string>("message"), c.payload.get<bool>("interrupt"));
}

}  // namespace lumbra
