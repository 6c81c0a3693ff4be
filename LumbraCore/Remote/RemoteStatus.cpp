/*
 * Turns a RemoteStatus into a JSON object and back, with the same keys on both sides.
 */
#include "Remote/RemoteStatus.h"

namespace lumbra {

JSONValue Codec<RemoteStatus>::encode(const RemoteStatus& status, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("enabled", status.enabled)
        .set("relayURL", status.relayURL)
        .set("linked", status.linked)
        .set("phones", status.phones)
        .set("offer", status.offer)
        .set("problem", status.problem)
        .take();
}

RemoteStatus Codec<RemoteStatus>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // The braces fill the struct by position, so these reads must follow the order in which its
    // fields are declared.
    return {r.get<bool>("enabled"),
            r.get<std::string>("relayURL"),
            r.get<bool>("linked"),
            r.get<std::vector<PairedPhone>>("phones"),
            r.get<std::optional<std::string>>("offer"),
            r.get<std::optional<std::string>>("problem")};
}

}  // namespace lumbra
