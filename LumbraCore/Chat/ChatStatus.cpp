#include "Chat/ChatStatus.h"

#include "Chat/ChatLog.h"

namespace lumbra {

ChatStatus ChatStatus::of(const ChatLog& log, bool isWorking) {
    if (log.hasPending()) return asking;
    return isWorking ? working : idle;
}

JSONValue Codec<ChatStatus>::encode(ChatStatus status, const CodingStyle&) {
    switch (status.value()) {
        case ChatStatus::idle: return encodeCase("idle");
        case ChatStatus::working: return encodeCase("working");
        case ChatStatus::asking: return encodeCase("asking");
    }
    return encodeCase("idle");
}

ChatStatus Codec<ChatStatus>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"idle", "working", "asking"}, style);
    if (c.name == "working") return ChatStatus::working;
    if (c.name == "asking") return ChatStatus::asking;
    return ChatStatus::idle;
}

}  // namespace lumbra
