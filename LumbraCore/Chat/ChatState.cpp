#include "Chat/ChatState.h"

namespace lumbra {

JSONValue Codec<ChatState>::encode(const ChatState& state, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("chat", state.chat)
        .set("isWorking", state.isWorking)
        .set("planMode", state.planMode)
        .set("startError", state.startError)
        .take();
}

ChatState Codec<ChatState>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    return {r.get<Chat>("chat"), r.get<bool>("isWorking"), r.get<bool>("planMode"),
            r.get<std::optional<std::string>>("startError")};
}

}  // namespace lumbra
