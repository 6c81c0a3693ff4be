/*
 * Gives every kind of transcript item one identity and one JSON form. Each function picks its
 * branch by the variant's case, and the case names and payload keys that encoding writes are the
 * ones decoding reads, so the two must change together.
 */
#include "Chat/ChatItem.h"

namespace lumbra {

std::string ChatItem::id() const {
    return std::visit(
        [](const auto& c) -> std::string {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, Tool>) {
                return c.tool.id;
            } else if constexpr (std::is_same_v<Case, Permission>) {
                // The log looks requests up through the same helper, so an item is found by its
                // bare request id.
                return permissionID(c.permission.request.requestID);
            } else {
                return c.id;
            }
        },
        value);
}

// User, assistant and notice payloads list their fields, while a tool or permission goes whole
// under "_0". The final branch takes whatever case is left, at present the notice.
JSONValue Codec<ChatItem>::encode(const ChatItem& item, const CodingStyle& style) {
    ObjectWriter p(style);
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ChatItem::User>) {
                return encodeCase("user", p.set("id", c.id).set("text", c.text));
            } else if constexpr (std::is_same_v<Case, ChatItem::Assistant>) {
                return encodeCase("assistant", p.set("id", c.id).set("text", c.text));
            } else if constexpr (std::is_same_v<Case, ChatItem::Tool>) {
                return encodeCase("tool", p.set("_0", c.tool));
            } else if constexpr (std::is_same_v<Case, ChatItem::Permission>) {
                return encodeCase("permission", p.set("_0", c.permission));
            } else {
                return encodeCase("notice", p.set("id", c.id).set("text", c.text).set("isError", c.isError)
                                                .set("unsavedPlan", c.unsavedPlan));
            }
        },
        item.value);
}

ChatItem Codec<ChatItem>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"user", "assistant", "tool", "permission", "notice"}, style);
    const auto& p = c.payload;
    if (c.name == "user") return {ChatItem::User{p.get<std::string>("id"), p.get<std::string>("text")}};
    if (c.name == "assistant") return {ChatItem::Assistant{p.get<std::string>("id"), p.get<std::string>("text")}};
    if (c.name == "tool") return {ChatItem::Tool{p.get<ChatTool>("_0")}};
    if (c.name == "permission") return {ChatItem::Permission{p.get<ChatPermission>("_0")}};
    // Reached for any name not matched above, so a new name in the list needs its own test before
    // this line.
    return {ChatItem::Notice{p.get<std::string>("id"), p.get<std::string>("text"), p.get<bool>("isError"),
                             p.get<std::optional<std::string>>("unsavedPlan")}};
}

}  // namespace lumbra
