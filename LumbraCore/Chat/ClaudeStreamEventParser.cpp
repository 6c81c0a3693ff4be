#include "Chat/ClaudeStreamEventParser.h"

#include <array>
#include <cstring>
#include <memory>

#include <simdjson.h>

namespace lumbra {

namespace {

namespace od = simdjson::ondemand;

// Deeper values are left to the generic reading and its own nesting limit.
constexpr int maximumDepth = 64;

// The key of a member. A key without escapes is its raw bytes (the line's bytes are
// checked as UTF-8 without control characters before anything is read); only one with
// escapes is unescaped.
bool keyOf(od::field& field, std::string_view& key) {
    const char* raw = field.key().raw();
    const char* end = raw;
    while (*end != '"' && *end != '\\') ++end;
    if (*end == '\\') return !field.unescaped_key().get(key);
    key = std::string_view(raw, static_cast<std::size_t>(end - raw));
    return true;
}

// Checks `value` as completely as the generic reading's parser does, consuming it:
// false for anything that isn't valid JSON, or nests too deep.
bool check(od::value& value, int depth) {
    if (depth > maximumDepth) return false;
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object)) return false;
        for (auto member : object) {
            od::field field;
            std::string_view key;
            if (std::move(member).get(field) || !keyOf(field, key) || !check(field.value(), depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array)) return false;
        for (auto element : array) {
            od::value inner;
            if (std::move(element).get(inner) || !check(inner, depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::number: {
        double number;
        return !value.get_double().get(number);
    }
    case od::json_type::string: {
        std::string_view text;
        return !value.get_string().get(text);
    }
    case od::json_type::boolean: {
        bool flag;
        return !value.get_bool().get(flag);
    }
    case od::json_type::null: {
        bool isNull = false;
        return !value.is_null().get(isNull) && isNull;
    }
    }
    return false;
}

// `value` when it is a JSON string; a value of another kind is checked and leaves `out` absent.
bool readString(od::value& value, int depth, std::optional<std::string_view>& out) {
    od::json_type type;
    if (value.type().get(type)) return false;
    if (type != od::json_type::string) return check(value, depth);
    std::string_view text;
    if (value.get_string().get(text)) return false;
    out = text;
    return true;
}

// `value` when it is a JSON number; a value of another kind is checked and leaves `out` absent.
bool readNumber(od::value& value, int depth, std::optional<double>& out) {
    od::json_type type;
    if (value.type().get(type)) return false;
    if (type != od::json_type::number) return check(value, depth);
    double number;
    if (value.get_double().get(number)) return false;
    out = number;
    return true;
}

// Hands each member of an object whose key is one of `keys` to `read(index of the key,
// value)` and checks the others. A value that is no object is checked and leaves
// `isObject` false. A watched key given twice leaves the line undecided.
template <std::size_t N, typename Read>
bool readObject(od::value& value, int depth, const std::array<std::string_view, N>& keys, bool& isObject,
                Read&& read) {
    static_assert(N <= 32);
    od::json_type type;
    if (value.type().get(type)) return false;
    isObject = type == od::json_type::object;
    if (!isObject) return check(value, depth);
    od::object object;
    if (value.get_object().get(object)) return false;
    std::uint32_t seen = 0;
    for (auto member : object) {
        od::field field;
        std::string_view key;
        if (std::move(member).get(field) || !keyOf(field, key)) return false;
        std::size_t index = 0;
        while (index < N && keys[index] != key) ++index;
        if (index == N) {
            if (!check(field.value(), depth + 1)) return false;
            continue;
        }
        if (seen & (1u << index)) return false;
        seen |= 1u << index;
        if (!read(index, field.value())) return false;
    }
    return true;
}

// What a stream event line says about its event.
struct Reading {
    std::optional<std::string_view> type;
    bool eventIsObject = false;
    std::optional<std::string_view> eventType;
    std::optional<double> index;
    bool deltaIsObject = false;
    std::optional<std::string_view> deltaType;
    std::optional<std::string_view> text;
};

bool readDelta(od::value& value, int depth, Reading& r) {
    static constexpr std::array<std::string_view, 2> keys{"type", "text"};
    return readObject(value, depth, keys, r.deltaIsObject, [&](std::size_t key, od::value& member) {
        return readString(member, depth + 1, key == 0 ? r.deltaType : r.text);
    });
}

bool readEvent(od::value& value, int depth, Reading& r) {
    static constexpr std::array<std::string_view, 3> keys{"type", "index", "delta"};
    return readObject(value, depth, keys, r.eventIsObject, [&](std::size_t key, od::value& member) {
        if (key == 0) return readString(member, depth + 1, r.eventType);
        if (key == 1) return readNumber(member, depth + 1, r.index);
        return readDelta(member, depth + 1, r);
    });
}

// Each thread's parser and the padded copy of the line it reads.
struct Scratch {
    od::parser parser{ClaudeStreamEventParser::maximumLine};
    std::unique_ptr<char[]> bytes = std::make_unique<char[]>(ClaudeStreamEventParser::maximumLine + simdjson::SIMDJSON_PADDING);
};

}  // namespace

std::optional<ClaudeEvent> ClaudeStreamEventParser::tryParse(std::string_view line) {
    if (line.size() > maximumLine) return std::nullopt;
    static thread_local Scratch scratch;
    std::memcpy(scratch.bytes.get(), line.data(), line.size());
    std::memset(scratch.bytes.get() + line.size(), 0, simdjson::SIMDJSON_PADDING);
    od::document document;
    if (scratch.parser.iterate(scratch.bytes.get(), line.size(), line.size() + simdjson::SIMDJSON_PADDING).get(document))
        return std::nullopt;
    od::value root;
    if (document.get_value().get(root)) return std::nullopt;

    Reading r;
    bool isObject = false;
    static constexpr std::array<std::string_view, 2> keys{"type", "event"};
    bool read = readObject(root, 1, keys, isObject, [&](std::size_t key, od::value& member) {
        if (key == 1) return readEvent(member, 2, r);
        // Other kinds of line are the generic reading's: stop as soon as the kind is known.
        return readString(member, 2, r.type) && r.type == "stream_event";
    });
    // Text after the value is the generic reading's to judge.
    if (!read || !isObject || r.type != "stream_event" || !document.current_location().error()) return std::nullopt;

    if (r.eventIsObject && r.eventType == "content_block_delta" && r.deltaIsObject && r.deltaType == "text_delta") {
        std::int64_t index = r.index ? JSONValue(*r.index).integer().value_or(0) : 0;
        return ClaudeEvent{ClaudeEvent::TextDelta{std::nullopt, index, std::string(r.text.value_or(""))}};
    }
    return ClaudeEvent{ClaudeEvent::Other{"stream_event"}};
}

}  // namespace lumbra
