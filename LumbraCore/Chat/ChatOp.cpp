/*
 * Turns a ChatOp into JSON and back, with the name of the variant's case as the tag and its fields
 * as the payload. A case that wraps one main value keeps it under "_0", the others use field
 * names. encode builds a JSON tree; write gives the same members for an event without building
 * that tree and hands other ops to encode. The case names and keys must agree in encode, write and
 * decode.
 */
#include "Chat/ChatOp.h"

namespace lumbra {

JSONValue Codec<ChatOp>::encode(const ChatOp& op, const CodingStyle& style) {
    ObjectWriter p(style);
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ChatOp::User>) {
                return encodeCase("user", p.set("_0", c.text));
            } else if constexpr (std::is_same_v<Case, ChatOp::Event>) {
                return encodeCase("event", p.set("_0", c.event));
            } else if constexpr (std::is_same_v<Case, ChatOp::Answered>) {
                return encodeCase("answered", p.set("requestID", c.requestID).set("allowed", c.allowed));
            } else if constexpr (std::is_same_v<Case, ChatOp::Notice>) {
                return encodeCase("notice", p.set("_0", c.text).set("isError", c.isError).set("unsavedPlan", c.unsavedPlan));
            } else {
                // Reached by whatever alternative isn't tested above, so a new op without its own
                // branch would be encoded as dropPending.
                return encodeCase("dropPending");
            }
        },
        op.value);
}

void Codec<ChatOp>::write(JSONWriter& writer, const ChatOp& op, const CodingStyle& style) {
    // Events stream by the thousand; the other ops are rare enough to go through their tree.
    if (auto* event = op.as<ChatOp::Event>())
        ObjectTextWriter(writer, style, "event").set("_0", event->event).close();
    else
        writer.value(encode(op, style));
}

ChatOp Codec<ChatOp>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"user", "event", "answered", "notice", "dropPending"}, style);
    const auto& p = c.payload;
    if (c.name == "user") return {ChatOp::User{p.get<std::string>("_0")}};
    if (c.name == "event") return {ChatOp::Event{p.get<ClaudeEvent>("_0")}};
    if (c.name == "answered") return {ChatOp::Answered{p.get<std::string>("requestID"), p.get<bool>("allowed")}};
    if (c.name == "notice")
        return {ChatOp::Notice{p.get<std::string>("_0"), p.get<bool>("isError"),
                               p.get<std::optional<std::string>>("unsavedPlan")}};
    // A name added to the list but not tested above would end here and decode as DropPending.
    return {ChatOp::DropPending{}};
}

}  // namespace lumbra
