/*
 * Writes bridge messages to JSON text and reads them back, with absence standing for failure in
 * both directions.
 */
#include "Pages/PluginMessage.h"

#include <stdexcept>

namespace lumbra {

std::optional<std::string> PluginMessage::json() const {
    JSONValue wire = JSONValue::object({{"bridge", bridge}, {"type", type}, {"payload", payload}});
    try {
        // Slashes escaped as the platform writers do.
        return wire.compact(true);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::optional<PluginMessage> PluginMessage::decode(const JSONValue& object) {
    // Other bridge numbers are refused before type or payload is looked at.
    if (!object.object() || object["bridge"].number() != 1.0) return std::nullopt;
    const std::string* type = object["type"].stringIf();
    if (!type) return std::nullopt;
    const JSONValue::Object* payload = object["payload"].object();
    // Only the payload is forgiving: a list or text there becomes an empty object and the message
    // still counts.
    return PluginMessage(*type, payload ? *payload : JSONValue::Object{});
}

std::optional<PluginMessage> PluginMessage::parse(std::string_view text) {
    auto value = JSONValue::parse(text);
    if (!value) return std::nullopt;
    return decode(*value);
}

}  // namespace lumbra
