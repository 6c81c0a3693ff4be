#pragma once

#include <cstdint>
#include <functional>

#include "Support/Coding.h"

namespace lumbra {

class ChatLog;

// The status shown beside a chat in lists.
class ChatStatus {
public:
    enum Value : std::uint8_t { idle, working, asking };

    constexpr ChatStatus(Value value = idle) : value_(value) {}

    // Asking while a permission request waits for an answer (a waiting run is also
    // working, and asking outranks it), else working while a turn runs, else idle.
    static ChatStatus of(const ChatLog& log, bool isWorking);

    constexpr Value value() const { return value_; }
    friend constexpr bool operator==(ChatStatus, ChatStatus) = default;

private:
    Value value_;
};

template <>
struct Codec<ChatStatus> {
    static JSONValue encode(ChatStatus status, const CodingStyle& style);
    static void write(JSONWriter& writer, ChatStatus status, const CodingStyle& style);
    static ChatStatus decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra

template <>
struct std::hash<lumbra::ChatStatus> {
    std::size_t operator()(lumbra::ChatStatus status) const { return status.value(); }
};
