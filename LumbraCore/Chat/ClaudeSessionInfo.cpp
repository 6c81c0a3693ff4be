/*
 * Carries the facts of a session start to JSON and back under the same four field names.
 */
#include "Chat/ClaudeSessionInfo.h"

namespace lumbra {

JSONValue Codec<ClaudeSessionInfo>::encode(const ClaudeSessionInfo& info, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("sessionID", info.sessionID)
        .set("cwd", info.cwd)
        .set("model", info.model)
        .set("permissionMode", info.permissionMode)
        .take();
}

ClaudeSessionInfo Codec<ClaudeSessionInfo>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // Filled by position, in the order of declaration: sessionID and cwd are both strings, so the
    // compiler wouldn't notice a swap.
    return {r.get<std::string>("sessionID"), r.get<std::string>("cwd"), r.get<std::optional<std::string>>("model"),
            r.get<std::optional<std::string>>("permissionMode")};
}

}  // namespace lumbra
