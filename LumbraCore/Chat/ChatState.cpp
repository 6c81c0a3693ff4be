/*
 * Converts a ChatState to JSON, as a tree or straight to a writer, and back. Both outputs take
 * their members from one template, so they can't drift apart; decode must read the same four keys.
 */
#include "Chat/ChatState.h"

namespace lumbra {

namespace {

// The members in sorted order, for both writers.
template <typename Members>
Members& members(Members& out, const ChatState& state) {
    return out.set("chat", state.chat)
        .set("isWorking", state.isWorking)
        .set("planMode", state.planMode)
        .set("startError", state.startError);
}

}  // namespace

JSONValue Codec<ChatState>::encode(const ChatState& state, const CodingStyle& style) {
    ObjectWriter out(style);
    return members(out, state).take();
}

void Codec<ChatState>::write(JSONWriter& writer, const ChatState& state, const CodingStyle& style) {
    // A named variable, because members takes its writer by non-const reference.
    ObjectTextWriter out(writer, style);
    members(out, state).close();
}

ChatState Codec<ChatState>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // Positional: swapping the two bools would still compile.
    return {r.get<Chat>("chat"), r.get<bool>("isWorking"), r.get<bool>("planMode"),
            r.get<std::optional<std::string>>("startError")};
}

}  // namespace lumbra
