/*
 * Turns agent events into JSON and back, each as a named case with its payload. Encoding has two
 * routes: encode builds a JSONValue tree for any event, while write sends updates and statuses
 * straight to the text and hands the rest to encode. Both routes take the members of those two
 * cases from the same helpers, so tree and text can't drift apart. Reading mirrors this: readLine
 * tries the quick parser on a line's text, and decode picks the case by name from a parsed tree.
 */
#include "Agent/AgentEvent.h"

#include "Agent/AgentUpdateLineParser.h"

namespace lumbra {

namespace {

// The members of the streaming cases in sorted order, for both writers.
template <typename Members, typename Update>
Members& updateMembers(Members& out, const Update& update) {
    // Works on anything with these two members, so updateLine can pass a view instead of an event.
    // A member added here must keep the sorted order, as the text writer is given them one by one.
    return out.set("chatID", update.chatID).set("update", update.update);
}
template <typename Members>
Members& statusMembers(Members& out, const AgentEvent::Status& status) {
    // "chat" sorts before "chatID", being its prefix, so the order differs from that of the
    // struct's fields.
    return out.set("chat", status.chat).set("chatID", status.chatID).set("status", status.status);
}

}  // namespace

JSONValue Codec<AgentEvent>::encode(const AgentEvent& event, const CodingStyle& style) {
    ObjectWriter p(style);
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, AgentEvent::Snapshot>) {
                return encodeCase("snapshot", p.set("chatID", c.chatID).set("state", c.state).set("log", c.log));
            } else if constexpr (std::is_same_v<Case, AgentEvent::Update>) {
                return encodeCase("update", updateMembers(p, c));
            } else if constexpr (std::is_same_v<Case, AgentEvent::Status>) {
                return encodeCase("status", statusMembers(p, c));
            } else if constexpr (std::is_same_v<Case, AgentEvent::Browser> ||
                                 std::is_same_v<Case, AgentEvent::BrowserResult>) {
                // These two share their types with the requests and encode themselves, so the
                // result is returned without encodeCase and `p` stays unused.
                return c.encode(style);
            } else if constexpr (std::is_same_v<Case, AgentEvent::Workspace>) {
                return encodeCase("workspace", p.set("_0", c.workspace));
            } else if constexpr (std::is_same_v<Case, AgentEvent::File>) {
                return encodeCase("file", p.set("id", c.id).set("path", c.path).set("data", c.data));
            } else if constexpr (std::is_same_v<Case, AgentEvent::Library>) {
                return encodeCase("library", p.set("_0", c.entries));
            } else {
                // The last branch takes whatever the tests above left, which is Remote; a new
                // alternative needs its own branch before it.
                return encodeCase("remote", p.set("_0", c.status));
            }
        },
        event.value);
}

void Codec<AgentEvent>::write(JSONWriter& writer, const AgentEvent& event, const CodingStyle& style) {
    // Updates and statuses are the agent's streaming traffic; the rest go through their tree.
    if (auto* update = event.as<AgentEvent::Update>()) {
        ObjectTextWriter out(writer, style, "update");
        updateMembers(out, *update).close();
    } else if (auto* status = event.as<AgentEvent::Status>()) {
        ObjectTextWriter out(writer, style, "status");
        statusMembers(out, *status).close();
    } else {
        writer.value(encode(event, style));
    }
}

std::string AgentEvent::updateLine(const std::string& chatID, const ChatUpdate& update) {
    // Holds references only, so neither the id nor the update is copied into an event; it lives
    // just for the call below.
    struct View {
        const std::string& chatID;
        const ChatUpdate& update;
    };
    JSONWriter writer(true);
    ObjectTextWriter out(writer, socketCoding, "update");
    // Uses the case name and helper that write uses for an Update, which keeps the line equal to
    // that of a built event.
    updateMembers(out, View{chatID, update}).close();
    return writer.take();
}

std::optional<AgentEvent> Codec<AgentEvent>::readLine(std::string_view line) {
    return AgentUpdateLineParser::tryParse(line);
}

AgentEvent Codec<AgentEvent>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(
        json, {"snapshot", "update", "status", "browser", "browserResult", "workspace", "file", "library", "remote"},
        style);
    const auto& p = c.payload;
    if (c.name == "snapshot")
        return {AgentEvent::Snapshot{p.get<std::string>("chatID"), p.get<ChatState>("state"), p.get<ChatLog>("log")}};
    if (c.name == "update") return {AgentEvent::Update{p.get<std::string>("chatID"), p.get<ChatUpdate>("update")}};
    if (c.name == "status")
        return {AgentEvent::Status{p.get<std::string>("chatID"), p.get<ChatStatus>("status"), p.get<Chat>("chat")}};
    // The browser cases decode from the payload alone, as readCase has already taken off the case
    // name.
    if (c.name == "browser") return {AgentEvent::Browser::decode(p)};
    if (c.name == "browserResult") return {AgentEvent::BrowserResult::decode(p)};
    if (c.name == "workspace") return {AgentEvent::Workspace{p.get<Workspace>("_0")}};
    if (c.name == "file")
        return {AgentEvent::File{p.get<std::string>("id"), p.get<std::string>("path"), p.get<std::optional<Bytes>>("data")}};
    if (c.name == "library") return {AgentEvent::Library{p.get<std::vector<LibraryEntry>>("_0")}};
    // Only "remote" is left of the nine names given to readCase. A name added to that list without
    // a branch above would be read here as a RemoteStatus.
    return {AgentEvent::Remote{p.get<RemoteStatus>("_0")}};
}

}  // namespace lumbra
