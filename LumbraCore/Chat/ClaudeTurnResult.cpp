/*
 * Carries a turn's result to JSON and back, using the same five field names both ways.
 */
#include "Chat/ClaudeTurnResult.h"

namespace lumbra {

JSONValue Codec<ClaudeTurnResult>::encode(const ClaudeTurnResult& result, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("isError", result.isError)
        .set("subtype", result.subtype)
        .set("text", result.text)
        .set("durationMS", result.durationMS)
        .set("sessionID", result.sessionID)
        .take();
}

ClaudeTurnResult Codec<ClaudeTurnResult>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // The reads stand in the order of the struct's members, which they fill by position; a member
    // added in the middle needs its read at the same place.
    return {r.get<bool>("isError"), r.get<std::string>("subtype"), r.get<std::optional<std::string>>("text"),
            r.get<std::optional<std::int64_t>>("durationMS"), r.get<std::string>("sessionID")};
}

}  // namespace lumbra
