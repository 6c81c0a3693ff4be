/*
 * Turns a phone's record of a paired computer into a JSON object and back, under the same five
 * keys both ways.
 */
#include "Remote/PairedMac.h"

namespace lumbra {

JSONValue Codec<PairedMac>::encode(const PairedMac& mac, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("name", mac.name)
        .set("macKey", mac.macKey)
        .set("relayURL", mac.relayURL)
        .set("relayID", mac.relayID)
        .set("token", mac.token)
        .take();
}

PairedMac Codec<PairedMac>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // Filled by position: all five are strings, so a swapped pair would still compile.
    return {r.get<std::string>("name"), r.get<std::string>("macKey"), r.get<std::string>("relayURL"),
            r.get<std::string>("relayID"), r.get<std::string>("token")};
}

}  // namespace lumbra
