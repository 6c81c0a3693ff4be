/*
 * Turns the Mac's record of a paired phone into a JSON object and back, with the style handed on
 * in both directions.
 */
#include "Remote/PairedPhone.h"

namespace lumbra {

JSONValue Codec<PairedPhone>::encode(const PairedPhone& phone, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("id", phone.id)
        .set("name", phone.name)
        .set("pairedAt", phone.pairedAt)
        .set("tokenHash", phone.tokenHash)
        .set("accessHash", phone.accessHash)
        .take();
}

PairedPhone Codec<PairedPhone>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // Filled in the order of the fields; the two digests could be swapped without a compile error.
    return {r.get<std::string>("id"), r.get<std::string>("name"), r.get<Date>("pairedAt"),
            r.get<std::string>("tokenHash"), r.get<std::string>("accessHash")};
}

}  // namespace lumbra
