#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Support/JSONValue.h"

namespace lumbra {

// One message between native code and a web page the app shows. On the wire it is the
// object {"bridge":1,"payload":{…},"type":"…"}.
struct PluginMessage {
    // The script-message handler's name, and the word in the page global corvaneBridge.
    static constexpr std::string_view handlerName = "corvane";
    // The "bridge" member of every message.
    static constexpr int bridge = 1;

    std::string type;
    JSONValue::Object payload;

    PluginMessage() = default;
    explicit PluginMessage(std::string type, JSONValue::Object payload = {})
        : type(std::move(type)), payload(std::move(payload)) {}

    // The compact wire form with sorted keys and escaped slashes; absent when the payload can't be written
    // (a non-finite number, text that is not UTF-8).
    std::optional<std::string> json() const;

    // Absent unless "bridge" is the number 1 and "type" a text. A missing payload, or
    // one that is no object, reads as empty.
    static std::optional<PluginMessage> decode(const JSONValue& object);
    // The same from a JSON text; absent when it doesn't parse to an object.
    static std::optional<PluginMessage> parse(std::string_view text);

    friend bool operator==(const PluginMessage&, const PluginMessage&) = default;
};

}  // namespace lumbra
