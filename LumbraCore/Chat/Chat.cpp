#include "Chat/Chat.h"

namespace lumbra {

JSONValue Codec<Chat>::encode(const Chat& chat, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("id", chat.id)
        .set("projectID", chat.projectID)
        .set("title", chat.title)
        .set("createdAt", chat.createdAt)
        .set("updatedAt", chat.updatedAt)
        .set("started", chat.started)
        .take();
}

Chat Codec<Chat>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    return {r.get<std::string>("id"), r.get<UUID>("projectID"), r.get<std::string>("title"),
            r.get<Date>("createdAt"),  r.get<Date>("updatedAt"),  r.get<bool>("started")};
}

}  // namespace lumbra
