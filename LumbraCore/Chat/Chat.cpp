/*
 * Derives a chat's title from its first message and converts chats to and from JSON. Both writers
 * go through one template that sets the members, so the value tree and the direct text output
 * carry the same members in the same order.
 */
#include "Chat/Chat.h"

#include "Support/Characters.h"

namespace lumbra {

// Only the first line counts, and one that trims to nothing gives "New chat".
std::string Chat::titleFrom(std::string_view message) {
    constexpr std::size_t limit = 48;
    auto lines = characters::lines(message);
    std::string_view candidate = lines.empty() ? std::string_view() : characters::trimSpaces(lines.front());
    auto parts = characters::split(candidate);
    if (parts.size() <= limit) return candidate.empty() ? "New chat" : std::string(candidate);
    // With 60 parts whose last space before index 48 is at 43, parts 0 to 42 stay; without a space
    // the cut falls at 48.
    std::size_t keep = limit;
    for (std::size_t i = limit; i-- > 0;) {
        if (parts[i] == " ") {
            keep = i;
            break;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < keep; ++i) out += parts[i];
    return out + "…";
}

namespace {

// The members in sorted order, for both writers.
template <typename Members>
Members& members(Members& out, const Chat& chat) {
    return out.set("createdAt", chat.createdAt)
        .set("id", chat.id)
        .set("projectID", chat.projectID)
        .set("started", chat.started)
        .set("title", chat.title)
        .set("updatedAt", chat.updatedAt);
}

}  // namespace

JSONValue Codec<Chat>::encode(const Chat& chat, const CodingStyle& style) {
    ObjectWriter out(style);
    return members(out, chat).take();
}

void Codec<Chat>::write(JSONWriter& writer, const Chat& chat, const CodingStyle& style) {
    ObjectTextWriter out(writer, style);
    members(out, chat).close();
}

// The values stand in the struct's field order, not the writers' sorted order.
Chat Codec<Chat>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    return {r.get<std::string>("id"),   r.get<UUID>("projectID"), r.get<std::string>("title"),
            r.get<Date>("createdAt"),   r.get<Date>("updatedAt"), r.get<bool>("started")};
}

}  // namespace lumbra
