/*
 * Converts a ChatUpdate to JSON and back, tagged "op" or "state" with the value under "_0". The
 * nested ChatOp or ChatState is left to its own codec.
 */
#include "Chat/ChatUpdate.h"

namespace lumbra {

JSONValue Codec<ChatUpdate>::encode(const ChatUpdate& update, const CodingStyle& style) {
    ObjectWriter p(style);
    if (auto* op = update.as<ChatOp>()) return encodeCase("op", p.set("_0", *op));
    // With two alternatives, an update that isn't an op holds a state; a third would make std::get
    // throw here.
    return encodeCase("state", p.set("_0", std::get<ChatState>(update.value)));
}

void Codec<ChatUpdate>::write(JSONWriter& writer, const ChatUpdate& update, const CodingStyle& style) {
    if (auto* op = update.as<ChatOp>()) {
        ObjectTextWriter(writer, style, "op").set("_0", *op).close();
    } else {
        ObjectTextWriter(writer, style, "state").set("_0", std::get<ChatState>(update.value)).close();
    }
}

ChatUpdate Codec<ChatUpdate>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"op", "state"}, style);
    if (c.name == "op") return {c.payload.get<ChatOp>("_0")};
    // Anything but "op" is read as a state.
    return {c.payload.get<ChatState>("_0")};
}

}  // namespace lumbra
