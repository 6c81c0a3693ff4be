#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Chat/ClaudeEvent.h"
#include "Support/Coding.h"

namespace lumbra {

// One change to a chat's transcript; agent and app apply the same ops in the same order.
struct ChatOp {
    struct User {
        std::string text;
        friend bool operator==(const User&, const User&) = default;
    };
    struct Event {
        ClaudeEvent event;
        friend bool operator==(const Event&, const Event&) = default;
    };
    struct Answered {
        std::string requestID;
        bool allowed = false;
        friend bool operator==(const Answered&, const Answered&) = default;
    };
    struct Notice {
        std::string text;
        bool isError = false;
        // The plan request whose plan this notice says couldn't be written to its file:
        // whoever shows that plan shows it as the request carries it.
        std::optional<std::string> unsavedPlan = std::nullopt;
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    // Every unanswered permission request is withdrawn.
    struct DropPending {
        friend bool operator==(const DropPending&, const DropPending&) = default;
    };
    std::variant<User, Event, Answered, Notice, DropPending> value;

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const ChatOp&, const ChatOp&) = default;
};

template <>
struct Codec<ChatOp> {
    static JSONValue encode(const ChatOp& op, const CodingStyle& style);
    static void write(JSONWriter& writer, const ChatOp& op, const CodingStyle& style);
    static ChatOp decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
