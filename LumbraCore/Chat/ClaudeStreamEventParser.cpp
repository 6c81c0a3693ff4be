/*
 * Reads one line in a single pass that collects a few members into a Reading, then picks the event
 * from what was collected. Nested objects are read by callbacks, each handing its members to the
 * next reader. A callback that returns false gives the line up, and the caller then gets nothing.
 */
#include "Chat/ClaudeStreamEventParser.h"

#include <array>

#include "Support/OnDemandJSON.h"

namespace lumbra {

namespace {

using namespace onDemand;

// What a stream event line says about its event.
struct Reading {
    // The views don't own their text, so whatever outlives the reading must be copied, as tryParse
    // does with the delta's text.
    std::optional<std::string_view> type;
    bool eventIsObject = false;
    std::optional<std::string_view> eventType;
    std::optional<double> index;
    bool deltaIsObject = false;
    std::optional<std::string_view> deltaType;
    std::optional<std::string_view> text;
};

// The key passed to the callback is the position in `keys`, so the array's order and the tests
// below must change together.
bool readDelta(Value& value, int depth, Reading& r) {
    static constexpr std::array<std::string_view, 2> keys{"type", "text"};
    return readObject(value, depth, keys, OtherKeys::check, r.deltaIsObject, [&](std::size_t key, Value& member) {
        return readString(member, depth + 1, key == 0 ? r.deltaType : r.text);
    });
}

bool readEvent(Value& value, int depth, Reading& r) {
    static constexpr std::array<std::string_view, 3> keys{"type", "index", "delta"};
    return readObject(value, depth, keys, OtherKeys::check, r.eventIsObject, [&](std::size_t key, Value& member) {
        if (key == 0) return readString(member, depth + 1, r.eventType);
        if (key == 1) return readNumber(member, depth + 1, r.index);
        return readDelta(member, depth + 1, r);
    });
}

}  // namespace

std::optional<ClaudeEvent> ClaudeStreamEventParser::tryParse(std::string_view line) {
    Line json;
    Value root;
    if (!json.open(line, root)) return std::nullopt;

    Reading r;
    bool isObject = false;
    static constexpr std::array<std::string_view, 2> keys{"type", "event"};
    // Depth grows by one per level: the root is read at 1, the event at 2, its delta at 3 and the
    // delta's text at 4.
    bool read = readObject(root, 1, keys, OtherKeys::check, isObject, [&](std::size_t key, Value& member) {
        if (key == 1) return readEvent(member, 2, r);
        // Other kinds of line are the generic reading's: stop as soon as the kind is known.
        return readString(member, 2, r.type) && r.type == "stream_event";
    });
    // Text after the value is the generic reading's to judge.
    if (!read || !isObject || r.type != "stream_event" || !json.atEnd()) return std::nullopt;

    if (r.eventIsObject && r.eventType == "content_block_delta" && r.deltaIsObject && r.deltaType == "text_delta") {
        // An index that is missing, or that has no truncated value, becomes 0.
        std::int64_t index = r.index ? JSONValue::truncated(*r.index).value_or(0) : 0;
        return ClaudeEvent{ClaudeEvent::TextDelta{std::nullopt, index, std::string(r.text.value_or(""))}};
    }
    // Other stream events are decided too: one of type "message_stop" ends here as Other.
    return ClaudeEvent{ClaudeEvent::Other{"stream_event"}};
}

}  // namespace lumbra
