/*
 * Reads one line in a single forward pass through nested readers, each of which accepts one object
 * shape and hands its members to the next. The results gather in optionals owned by the outermost
 * caller. A mismatch at any level returns false, which travels up until tryParse returns nothing.
 * Each reader gets the depth of its value and passes on one more for the members.
 */
#include "Agent/AgentUpdateLineParser.h"

#include <array>

#include "Support/OnDemandJSON.h"

namespace lumbra {

namespace {

using namespace onDemand;

// An object with exactly the member `name`, whose value `read` takes.
template <typename Read>
bool readOnly(Value& value, int depth, std::string_view name, Read&& read) {
    const std::array<std::string_view, 1> keys{name};
    // A successful readObject is not enough: `{}` has no member to hand over, so `seen` stays
    // false and the object is refused.
    bool isObject = false, seen = false;
    return readObject(value, depth, keys, OtherKeys::refuse, isObject,
                      [&](std::size_t, Value& member) {
                          seen = true;
                          return read(member, depth + 1);
                      }) &&
           isObject && seen;
}

// A member that must be a JSON string.
bool readText(Value& value, int depth, std::optional<std::string_view>& out) {
    return readString(value, depth, out) && out;
}

// {"index":…,"messageID":…,"text":…}, the message id optional (absent or null).
bool readTextDelta(Value& value, int depth, std::optional<ClaudeEvent>& event) {
    // The order matters: the callback gets a key's position in this list, so 0 is the index, 1 the
    // message id and 2 the text.
    static constexpr std::array<std::string_view, 3> keys{"index", "messageID", "text"};
    std::optional<double> index;
    std::optional<std::string_view> messageID, text;
    bool isObject = false;
    bool read = readObject(value, depth, keys, OtherKeys::refuse, isObject, [&](std::size_t key, Value& member) {
        if (key == 0) return readNumber(member, depth + 1, index) && index;
        if (key == 2) return readText(member, depth + 1, text);
        bool isNull = false;
        // `get` returns an error code, zero on success. Null must be caught before readText, which
        // demands a string; messageID then stays empty, as when the key is absent.
        if (!member.is_null().get(isNull) && isNull) return true;
        return readText(member, depth + 1, messageID);
    });
    // These test presence, not value, so index 0 and an empty text pass. A missing messageID is no
    // reason to refuse.
    if (!read || !isObject || !index || !text) return false;
    try {
        // An index must be integral and fit, as the generic decoding demands.
        auto integral = decode<std::int64_t>(JSONValue(*index));
        // The views point into the parser's memory, which ends with tryParse, so the event takes
        // its own copies.
        event = ClaudeEvent{ClaudeEvent::TextDelta{messageID ? std::optional<std::string>(*messageID) : std::nullopt,
                                                   integral, std::string(*text)}};
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

// {"textDelta":{…}} or {"other":{"_0":…}}.
bool readEvent(Value& value, int depth, std::optional<ClaudeEvent>& event) {
    static constexpr std::array<std::string_view, 2> keys{"textDelta", "other"};
    bool isObject = false;
    return readObject(value, depth, keys, OtherKeys::refuse, isObject,
                      [&](std::size_t key, Value& payload) {
                          // Two case keys are refused by the generic decoding too.
                          if (event) return false;
                          if (key == 0) return readTextDelta(payload, depth + 1, event);
                          return readOnly(payload, depth + 1, "_0", [&](Value& label, int at) {
                              std::optional<std::string_view> text;
                              if (!readText(label, at, text)) return false;
                              event = ClaudeEvent{ClaudeEvent::Other{std::string(*text)}};
                              return true;
                          });
                      }) &&
           isObject && event;
}

// {"op":{"_0":{"event":{"_0":EVENT}}}}
bool readUpdate(Value& value, int depth, std::optional<ClaudeEvent>& event) {
    // Each wrapper adds one level: called from tryParse at depth 3, this reaches the event at
    // depth 7. The inner `at` hides the outer one on purpose, so every call passes the depth of
    // its own value.
    return readOnly(value, depth, "op", [&](Value& op, int at) {
        return readOnly(op, at, "_0", [&](Value& chatOp, int at) {
            return readOnly(chatOp, at, "event", [&](Value& payload, int at) {
                return readOnly(payload, at, "_0", [&](Value& claudeEvent, int at) {
                    return readEvent(claudeEvent, at, event);
                });
            });
        });
    });
}

}  // namespace

std::optional<AgentEvent> AgentUpdateLineParser::tryParse(std::string_view line) {
    Line json;
    Value root;
    if (!json.open(line, root)) return std::nullopt;
    std::optional<std::string_view> chatID;
    std::optional<ClaudeEvent> event;
    bool read = readOnly(root, 1, "update", [&](Value& payload, int depth) {
        static constexpr std::array<std::string_view, 2> keys{"chatID", "update"};
        bool isObject = false;
        return readObject(payload, depth, keys, OtherKeys::refuse, isObject,
                          [&](std::size_t key, Value& member) {
                              if (key == 0) return readText(member, depth + 1, chatID);
                              return readUpdate(member, depth + 1, event);
                          }) &&
               isObject;
    });
    // The inner object may lack a member without failing the read, so both are checked here. The
    // end is asked for last, since only after the whole object is read can it show whether
    // anything follows it on the line.
    if (!read || !chatID || !event || !json.atEnd()) return std::nullopt;
    return AgentEvent{AgentEvent::Update{std::string(*chatID), ChatUpdate{ChatOp{ChatOp::Event{std::move(*event)}}}}};
}

}  // namespace lumbra
