#pragma once

#include <optional>
#include <string>

#include "Chat/Chat.h"
#include "Support/Coding.h"

namespace lumbra {

// What a chat run knows about its chat besides the transcript.
struct ChatState {
    Chat chat;  // the workspace record; the run updates title, started and updatedAt
    bool isWorking = false;  // a turn is in progress
    bool planMode = false;
    std::optional<std::string> startError;  // why Claude Code failed to start for the latest message

    friend bool operator==(const ChatState&, const ChatState&) = default;
};

template <>
struct Codec<ChatState> {
    static JSONValue encode(const ChatState& state, const CodingStyle& style);
    static void write(JSONWriter& writer, const ChatState& state, const CodingStyle& style);
    static ChatState decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
