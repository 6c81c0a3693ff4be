#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Chat/ChatPermission.h"
#include "Chat/ChatTool.h"
#include "Support/Coding.h"

namespace lumbra {

// One entry of a chat's transcript.
struct ChatItem {
    struct User {
        std::string id;
        std::string text;
        friend bool operator==(const User&, const User&) = default;
    };
    struct Assistant {
        std::string id;
        std::string text;
        friend bool operator==(const Assistant&, const Assistant&) = default;
    };
    struct Tool {
        ChatTool tool;
        friend bool operator==(const Tool&, const Tool&) = default;
    };
    struct Permission {
        ChatPermission permission;
        friend bool operator==(const Permission&, const Permission&) = default;
    };
    struct Notice {
        std::string id;
        std::string text;
        bool isError = false;
        // The plan request whose plan couldn't be written to its file, as the op said.
        std::optional<std::string> unsavedPlan = std::nullopt;
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    std::variant<User, Assistant, Tool, Permission, Notice> value;

    // The item's identity: its own id, the tool's id, or "permission-" and the request id.
    std::string id() const;
    static std::string permissionID(std::string_view requestID) { return "permission-" + std::string(requestID); }

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }
    template <typename Case>
    Case* as() { return std::get_if<Case>(&value); }

    friend bool operator==(const ChatItem&, const ChatItem&) = default;
};

template <>
struct Codec<ChatItem> {
    static JSONValue encode(const ChatItem& item, const CodingStyle& style);
    static ChatItem decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
