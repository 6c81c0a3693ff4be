#pragma once

#include <variant>

#include "Chat/ChatOp.h"
#include "Chat/ChatState.h"
#include "Support/Coding.h"

namespace lumbra {

// One change a chat run publishes: an op it applied to its log, or its whole new state.
struct ChatUpdate {
    std::variant<ChatOp, ChatState> value;

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const ChatUpdate&, const ChatUpdate&) = default;
};

template <>
struct Codec<ChatUpdate> {
    static JSONValue encode(const ChatUpdate& update, const CodingStyle& style);
    static void write(JSONWriter& writer, const ChatUpdate& update, const CodingStyle& style);
    static ChatUpdate decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
