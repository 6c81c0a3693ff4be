/*
 * Translates requests to JSON and back, choosing a branch by the case the variant holds. A case
 * goes out under its name with its fields as the payload; decoding looks at the name first and
 * then takes the fields by the same keys, so a key changed on one side must change on the other.
 * Browser and BrowserResult hold their own field lists, and the codec hands over to them.
 */
#include "Agent/AgentRequest.h"

namespace lumbra {

JSONValue AgentRequest::Browser::encode(const CodingStyle& style) const {
    return encodeCase("browser", ObjectWriter(style).set("id", id).set("project", project).set("command", command).take());
}

AgentRequest::Browser AgentRequest::Browser::decode(const ObjectReader& p) {
    return {p.get<std::string>("id"), p.get<std::string>("project"), p.get<BrowserCommand>("command")};
}

JSONValue AgentRequest::BrowserResult::encode(const CodingStyle& style) const {
    return encodeCase("browserResult", ObjectWriter(style).set("id", id).set("result", result).take());
}

AgentRequest::BrowserResult AgentRequest::BrowserResult::decode(const ObjectReader& p) {
    // Inside this struct the plain name means the request case itself, so the result it carries
    // needs the namespace in front.
    return {p.get<std::string>("id"), p.get<lumbra::BrowserResult>("result")};
}

JSONValue Codec<AgentRequest>::encode(const AgentRequest& request, const CodingStyle& style) {
    // The visit runs a single branch, so this one writer takes the fields of one case. The two
    // browser cases leave it empty, as they make a writer of their own.
    ObjectWriter p(style);
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, AgentRequest::Open>) {
                return encodeCase("open", p.set("project", c.project).set("chat", c.chat));
            } else if constexpr (std::is_same_v<Case, AgentRequest::Send>) {
                return encodeCase("send", p.set("chatID", c.chatID).set("text", c.text));
            } else if constexpr (std::is_same_v<Case, AgentRequest::Answer>) {
                return encodeCase("answer",
                                  p.set("chatID", c.chatID).set("requestID", c.requestID).set("decision", c.decision));
            } else if constexpr (std::is_same_v<Case, AgentRequest::Stop>) {
                return encodeCase("stop", p.set("chatID", c.chatID));
            } else if constexpr (std::is_same_v<Case, AgentRequest::SetPlanMode>) {
                return encodeCase("setPlanMode", p.set("chatID", c.chatID).set("on", c.on));
            } else if constexpr (std::is_same_v<Case, AgentRequest::Close>) {
                return encodeCase("close", p.set("chatID", c.chatID));
            } else if constexpr (std::is_same_v<Case, AgentRequest::Browser> ||
                                 std::is_same_v<Case, AgentRequest::BrowserResult>) {
                return c.encode(style);
            } else if constexpr (std::is_same_v<Case, AgentRequest::Workspace>) {
                return encodeCase("workspace");
            } else if constexpr (std::is_same_v<Case, AgentRequest::ReadFile>) {
                return encodeCase("readFile", p.set("id", c.id).set("path", c.path));
            } else if constexpr (std::is_same_v<Case, AgentRequest::Library>) {
                return encodeCase("library");
            } else if constexpr (std::is_same_v<Case, AgentRequest::WritePlan>) {
                return encodeCase("writePlan", p.set("path", c.path).set("text", c.text));
            } else {
                // Remote is what remains. Its command goes under "_0" rather than its field name,
                // and decode reads that same key. A new case without a branch would land here, and
                // could compile only if it had a `command` too.
                return encodeCase("remote", p.set("_0", c.command));
            }
        },
        request.value);
}

AgentRequest Codec<AgentRequest>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json,
                      {"open", "send", "answer", "stop", "setPlanMode", "close", "browser", "browserResult", "workspace",
                       "readFile", "library", "writePlan", "remote"},
                      style);
    const auto& p = c.payload;
    if (c.name == "open") return {AgentRequest::Open{p.get<Project>("project"), p.get<Chat>("chat")}};
    // The values fill the members in the order these are declared. Both are strings, so a swap
    // would still compile: {"send":{"chatID":"A","text":"hi"}} must give chatID "A" and text "hi".
    if (c.name == "send") return {AgentRequest::Send{p.get<std::string>("chatID"), p.get<std::string>("text")}};
    if (c.name == "answer")
        return {AgentRequest::Answer{p.get<std::string>("chatID"), p.get<std::string>("requestID"),
                                     p.get<ClaudePermissionDecision>("decision")}};
    if (c.name == "stop") return {AgentRequest::Stop{p.get<std::string>("chatID")}};
    if (c.name == "setPlanMode") return {AgentRequest::SetPlanMode{p.get<std::string>("chatID"), p.get<bool>("on")}};
    if (c.name == "close") return {AgentRequest::Close{p.get<std::string>("chatID")}};
    if (c.name == "browser") return {AgentRequest::Browser::decode(p)};
    if (c.name == "browserResult") return {AgentRequest::BrowserResult::decode(p)};
    // Workspace and Library have no fields, so their payload is not looked at here.
    if (c.name == "workspace") return {AgentRequest::Workspace{}};
    if (c.name == "readFile") return {AgentRequest::ReadFile{p.get<std::string>("id"), p.get<std::string>("path")}};
    if (c.name == "library") return {AgentRequest::Library{}};
    if (c.name == "writePlan") return {AgentRequest::WritePlan{p.get<std::string>("path"), p.get<std::string>("text")}};
    // Reached by "remote" and by a listed name that has no test above, so a new case needs both
    // its name in the list and its own line before this one.
    return {AgentRequest::Remote{p.get<RemoteCommand>("_0")}};
}

}  // namespace lumbra
