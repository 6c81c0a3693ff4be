/*
 * Translates a browser result to and from one flat object with three optional fields; both
 * directions must use the same keys, and the values return in declaration order.
 */
#include "Agent/BrowserResult.h"

namespace lumbra {

JSONValue Codec<BrowserResult>::encode(const BrowserResult& result, const CodingStyle& style) {
    return ObjectWriter(style).set("text", result.text).set("image", result.image).set("error", result.error).take();
}

BrowserResult Codec<BrowserResult>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    return {r.get<std::optional<std::string>>("text"), r.get<std::optional<Bytes>>("image"),
            r.get<std::optional<std::string>>("error")};
}

}  // namespace lumbra
