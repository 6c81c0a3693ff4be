/*
 * Turns Claude Code's output lines into ClaudeEvents, and codes those events as JSON. parse tries
 * ClaudeStreamEventParser first and falls back to parseGeneric, which reads the whole line as JSON
 * and picks the event by its "type". Missing or mistyped fields get defaults there, and kinds
 * without an event of their own become Other with a label. The codec is a separate format with its
 * own case names and keys, so decode reads what encode and write produce, not Claude Code's lines.
 */
#include "Chat/ClaudeEvent.h"

#include "Chat/ClaudeStreamEventParser.h"

namespace lumbra {

namespace {

// The lenient readings of Claude Code's lines: a wrong kind takes the default.
std::string text(const JSONValue& v) {
    auto* s = v.stringIf();
    return s ? *s : std::string();
}
std::optional<std::string> optionalText(const JSONValue& v) { return v.string(); }
bool flag(const JSONValue& v) { return v.boolean().value_or(false); }
std::int64_t integer(const JSONValue& v) { return v.integer().value_or(0); }
// False for a missing or non-string value too, so callers needn't check the kind first.
bool isString(const JSONValue& v, std::string_view expected) {
    auto* s = v.stringIf();
    return s && *s == expected;
}

std::vector<ClaudeBlock> blocks(const JSONValue& content) {
    std::vector<ClaudeBlock> out;
    auto* elements = content.array();
    if (!elements) return out;
    for (const auto& element : *elements) {
        auto* type = element["type"].stringIf();
        // Elements that aren't objects or have no string type are skipped, as are types not listed
        // below, so the result can be shorter than the content.
        if (!element.object() || !type) continue;
        if (*type == "text")
            out.push_back({ClaudeBlock::Text{text(element["text"])}});
        else if (*type == "thinking")
            out.push_back({ClaudeBlock::Thinking{text(element["thinking"])}});
        else if (*type == "tool_use")
            out.push_back({ClaudeBlock::ToolUse{text(element["id"]), text(element["name"]), element["input"]}});
    }
    return out;
}

// A text delta's members in sorted order, for both writers.
template <typename Members>
Members& textDeltaMembers(Members& out, const ClaudeEvent::TextDelta& delta) {
    return out.set("index", delta.index).set("messageID", delta.messageID).set("text", delta.text);
}

// A turn's result text; a failed turn without one carries Claude Code's own error
// texts ("errors", one a line) when it gives them, such as a session it can't resume.
std::optional<std::string> resultText(const JSONValue& line) {
    // A string result wins even when the turn failed or the string is empty; "errors" is looked at
    // only without one.
    if (auto result = optionalText(line["result"])) return result;
    const auto* errors = line["errors"].array();
    if (!flag(line["is_error"]) || !errors) return std::nullopt;
    std::string joined;
    for (const auto& error : *errors) {
        const auto* message = error.stringIf();
        // Entries that aren't strings or are empty add no line: "a", "", 3, "b" gives "a" and "b"
        // on two lines.
        if (!message || message->empty()) continue;
        if (!joined.empty()) joined += '\n';
        joined += *message;
    }
    // Without a usable message the text stays absent rather than empty.
    if (joined.empty()) return std::nullopt;
    return joined;
}

ClaudeEvent other(const std::string& type, const JSONValue& subtype) {
    // Type "system" with subtype "status" is labelled "system.status"; without a string subtype
    // the label is the type alone.
    auto* s = subtype.stringIf();
    return {ClaudeEvent::Other{s ? type + "." + *s : type}};
}

}  // namespace

std::string ClaudeEvent::toolResultText(const JSONValue& content) {
    // Content comes either as one string, returned unchanged, or as an array whose text pieces are
    // joined by line feeds. Any other kind gives an empty string.
    if (auto* s = content.stringIf()) return *s;
    std::string out;
    if (auto* elements = content.array()) {
        bool first = true;
        for (const auto& element : *elements) {
            auto* piece = element["text"].stringIf();
            // Elements without a string "text" are left out and add no separator.
            if (!piece) continue;
            // Tracked with a flag, not by testing whether out is empty, so an empty first piece
            // still gets its line: "" and "b" give a line feed and then "b".
            if (!first) out += '\n';
            out += *piece;
            first = false;
        }
    }
    return out;
}

std::optional<ClaudeEvent> ClaudeEvent::parse(std::string_view line) {
    // An event from the stream parser is final; without one, the line goes through the full JSON
    // parse.
    if (auto event = ClaudeStreamEventParser::tryParse(line)) return event;
    return parseGeneric(line);
}

std::optional<ClaudeEvent> ClaudeEvent::parseGeneric(std::string_view line) {
    auto json = JSONValue::parse(line);
    // A line that isn't a JSON object with a string "type" gives no event, not an Other.
    if (!json || !json->object()) return std::nullopt;
    const JSONValue& o = *json;
    auto* typeText = o["type"].stringIf();
    if (!typeText) return std::nullopt;
    const std::string& type = *typeText;

    // System lines with another subtype match no later test either and reach other() at the end.
    if (type == "system" && isString(o["subtype"], "init")) {
        return ClaudeEvent{Started{{text(o["session_id"]), text(o["cwd"]), optionalText(o["model"]),
                                    optionalText(o["permissionMode"])}}};
    }
    if (type == "assistant") {
        const JSONValue& message = o["message"];
        // Content that isn't an array still gives an Assistant event, with no blocks.
        return ClaudeEvent{Assistant{text(message["id"]), blocks(message["content"])}};
    }
    if (type == "user") {
        // The first tool_result element decides the event. A user line without one, such as one
        // whose content is plain text, becomes Other "user".
        if (auto* content = o["message"]["content"].array()) {
            for (const auto& element : *content) {
                if (!element.object() || !isString(element["type"], "tool_result")) continue;
                return ClaudeEvent{ToolResult{text(element["tool_use_id"]), toolResultText(element["content"]),
                                              flag(element["is_error"])}};
            }
        }
        return ClaudeEvent{Other{"user"}};
    }
    if (type == "stream_event") {
        const JSONValue& event = o["event"];
        // Both the event's type and the delta's type must match; a delta of another type is an
        // Other like the rest of the stream events.
        if (isString(event["type"], "content_block_delta") && isString(event["delta"]["type"], "text_delta"))
            return ClaudeEvent{TextDelta{std::nullopt, integer(event["index"]), text(event["delta"]["text"])}};
        return ClaudeEvent{Other{"stream_event"}};
    }
    if (type == "control_request") {
        // The request's id stands on the outer object while the tool's details are inside
        // "request", so the fields below come from two levels.
        const JSONValue& request = o["request"];
        if (isString(request["subtype"], "can_use_tool")) {
            // Input is passed on as raw JSON; the description and tool-use id stay absent when
            // missing, while the request id and tool name fall back to empty strings.
            return ClaudeEvent{Permission{{text(o["request_id"]), text(request["tool_name"]), request["input"],
                                           optionalText(request["description"]), optionalText(request["tool_use_id"])}}};
        }
        // The label keeps the dot even when the subtype is missing, unlike those made by other().
        return ClaudeEvent{Other{"control_request." + text(request["subtype"])}};
    }
    if (type == "control_cancel_request") return ClaudeEvent{PermissionWithdrawn{text(o["request_id"])}};
    // Dropped on purpose here: returning nothing keeps it from reaching other(), and the caller
    // sees the same as for an unreadable line.
    if (type == "control_response") return std::nullopt;
    if (type == "result") {
        // The duration stays absent when it is missing, where integer() would turn it into 0.
        return ClaudeEvent{Result{{flag(o["is_error"]), text(o["subtype"]), resultText(o),
                                  o["duration_ms"].integer(), text(o["session_id"])}}};
    }
    return other(type, o["subtype"]);
}

JSONValue Codec<ClaudeEvent>::encode(const ClaudeEvent& event, const CodingStyle& style) {
    // Shared by the branches below, of which one runs per call, so the payload holds the members
    // of a single case.
    ObjectWriter p(style);
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ClaudeEvent::Started>) {
                return encodeCase("started", p.set("_0", c.info));
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::Assistant>) {
                return encodeCase("assistant", p.set("messageID", c.messageID).set("blocks", c.blocks));
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::TextDelta>) {
                // Goes through the same helper as write, so the tree and the streamed text have
                // the same members.
                return encodeCase("textDelta", textDeltaMembers(p, c));
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::ToolResult>) {
                return encodeCase("toolResult",
                                  p.set("toolUseID", c.toolUseID).set("text", c.text).set("isError", c.isError));
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::Permission>) {
                return encodeCase("permission", p.set("_0", c.request));
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::PermissionWithdrawn>) {
                return encodeCase("permissionWithdrawn", p.set("requestID", c.requestID));
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::Result>) {
                return encodeCase("result", p.set("_0", c.result));
            } else {
                // The last branch takes any alternative not tested above; one without a label
                // member would fail to compile here.
                return encodeCase("other", p.set("_0", c.label));
            }
        },
        event.value);
}

void Codec<ClaudeEvent>::write(JSONWriter& writer, const ClaudeEvent& event, const CodingStyle& style) {
    // Text deltas and the other stream events are nearly every event while a reply streams;
    // the rest are rare enough to go through their tree.
    if (auto* delta = event.as<ClaudeEvent::TextDelta>()) {
        // Named because textDeltaMembers takes a non-const reference, which can't bind to a
        // temporary as the one-line form below would need.
        ObjectTextWriter out(writer, style, "textDelta");
        textDeltaMembers(out, *delta).close();
    } else if (auto* other = event.as<ClaudeEvent::Other>()) {
        ObjectTextWriter(writer, style, "other").set("_0", other->label).close();
    } else {
        writer.value(encode(event, style));
    }
}

ClaudeEvent Codec<ClaudeEvent>::decode(const JSONValue& json, const CodingStyle& style) {
    // The names must match those in encode and write; a new event needs an entry here and a test
    // below.
    auto c = readCase(json,
                      {"started", "assistant", "textDelta", "toolResult", "permission", "permissionWithdrawn",
                       "result", "other"},
                      style);
    const auto& p = c.payload;
    if (c.name == "started") return {ClaudeEvent::Started{p.get<ClaudeSessionInfo>("_0")}};
    if (c.name == "assistant")
        return {ClaudeEvent::Assistant{p.get<std::string>("messageID"), p.get<std::vector<ClaudeBlock>>("blocks")}};
    if (c.name == "textDelta")
        return {ClaudeEvent::TextDelta{p.get<std::optional<std::string>>("messageID"), p.get<std::int64_t>("index"),
                                       p.get<std::string>("text")}};
    if (c.name == "toolResult")
        return {ClaudeEvent::ToolResult{p.get<std::string>("toolUseID"), p.get<std::string>("text"),
                                        p.get<bool>("isError")}};
    if (c.name == "permission") return {ClaudeEvent::Permission{p.get<ClaudePermissionRequest>("_0")}};
    if (c.name == "permissionWithdrawn") return {ClaudeEvent::PermissionWithdrawn{p.get<std::string>("requestID")}};
    if (c.name == "result") return {ClaudeEvent::Result{p.get<ClaudeTurnResult>("_0")}};
    // What is left is "other"; a listed name without a test above would be read as an Other too.
    return {ClaudeEvent::Other{p.get<std::string>("_0")}};
}

}  // namespace lumbra
