#pragma once

#include <string>

#include "Support/Coding.h"

namespace lumbra {

// One chat of the workspace, also the identity of one Claude Code session.
struct Chat {
    std::string id;  // a UUID in lower-case text, also Claude Code's session id
    UUID projectID;
    std::string title;
    Date createdAt;
    Date updatedAt;
    bool started = false;  // Claude Code already holds a conversation under `id`

    friend bool operator==(const Chat&, const Chat&) = default;
};

template <>
struct Codec<Chat> {
    static JSONValue encode(const Chat& chat, const CodingStyle& style);
    static Chat decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
