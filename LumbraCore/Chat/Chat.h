#pragma once

#include <string>
#include <string_view>

#include "Support/Coding.h"

namespace lumbra {

// One chat of a project; its id is also Claude Code's session id for it.
struct Chat {
    std::string id;  // lower-case UUID text, compared as text
    UUID projectID;
    std::string title;
    Date createdAt;
    Date updatedAt;  // orders a project's chats, newest first
    bool started = false;

    // A new chat, not yet started; created and updated `now`.
    static Chat make(UUID projectID, std::string id, std::string title, Date now) {
        return {std::move(id), projectID, std::move(title), now, now, false};
    }

    // The title of a chat whose first message is `message`. (A static `title` would clash
    // with the field.)
    static std::string titleFrom(std::string_view message);

    friend bool operator==(const Chat&, const Chat&) = default;
};

template <>
struct Codec<Chat> {
    static JSONValue encode(const Chat& chat, const CodingStyle& style);
    static void write(JSONWriter& writer, const Chat& chat, const CodingStyle& style);
    static Chat decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
