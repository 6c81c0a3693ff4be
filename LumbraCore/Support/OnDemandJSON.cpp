/*
 * Parses JSON text with simdjson On-Demand and reads its values strictly forward. A line is opened
 * first, either copied into a per-thread buffer or read in place; the helpers then consume the
 * root and what lies under it, and atEnd makes sense only after that. Results are views into the
 * text or the parser's own memory, so they last no longer than these do.
 */
#include "Support/OnDemandJSON.h"

#include <cstring>
#include <memory>

namespace lumbra::onDemand {

namespace od = simdjson::ondemand;

namespace {

// Each thread's parser and the padded copy of the line it reads.
struct Scratch {
    od::parser parser{Line::maximumLength};
    std::unique_ptr<char[]> bytes = std::make_unique<char[]>(Line::maximumLength + simdjson::SIMDJSON_PADDING);
};

}  // namespace

// Lines on one thread share the scratch, so opening a second one overwrites the text under the
// first one's values and views. A scalar root fails here, since get_value refuses it.
bool Line::open(std::string_view text, Value& root) {
    if (text.size() > maximumLength) return false;
    static thread_local Scratch scratch;
    std::memcpy(scratch.bytes.get(), text.data(), text.size());
    // The buffer is reused: without this, the tail of a longer earlier line would stand right
    // after a shorter one.
    std::memset(scratch.bytes.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    return !scratch.parser.iterate(scratch.bytes.get(), text.size(), text.size() + simdjson::SIMDJSON_PADDING)
                .get(document_) &&
           !document_.get_value().get(root);
}

// Replacing the parser ends the values of an earlier call on this Line. For a scalar the result is
// true and `root` stays unset, so look at `kind` first.
bool Line::openInPlace(std::string_view text, od::json_type& kind, Value& root) {
    parser_ = std::make_unique<od::parser>();
    if (parser_->iterate(text.data(), text.size(), text.size() + simdjson::SIMDJSON_PADDING).get(document_) ||
        document_.type().get(kind))
        return false;
    // A scalar at the root can't be taken as a value.
    return (kind != od::json_type::object && kind != od::json_type::array) || !document_.get_value().get(root);
}

// The location is an error once no token is left. After reading the first object of `{} {}` it
// still points at the second, giving false.
bool Line::atEnd() { return document_.current_location().error() != simdjson::SUCCESS; }

namespace {

// The text of the string whose raw bytes start at `raw`, when it has no escapes. A string
// without escapes is its raw bytes: the whole line has been checked as UTF-8 without
// control characters, its strings closed, before anything is read.
bool plain(const char* raw, std::string_view& out) {
    // No bound is needed, as a closing quote is certain. For `ab"` the view has length 2; `a\n"`
    // stops at the backslash.
    const char* end = raw;
    while (*end != '"' && *end != '\\') ++end;
    if (*end == '\\') return false;
    out = std::string_view(raw, static_cast<std::size_t>(end - raw));
    return true;
}

}  // namespace

bool keyOf(od::field& field, std::string_view& key) {
    // Only a key with escapes is unescaped.
    return plain(field.key().raw(), key) || !field.unescaped_key().get(key);
}

// A string with escapes is already consumed when this gives false, so it can't be read again with
// get_string.
bool readPlainString(Value& value, std::string_view& out) {
    od::json_type type;
    od::raw_json_string raw;
    return !value.type().get(type) && type == od::json_type::string && !value.get_raw_json_string().get(raw) &&
           plain(raw.raw(), out);
}

bool check(Value& value, int depth) {
    // Bounds the recursion: depth 64 is still read, 65 is not.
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
            Value inner;
            if (std::move(element).get(inner) || !check(inner, depth + 1)) return false;
        }
        return true;
    }
    case od::json_type::number: {
        double number;
        // Parsing is the check: `01` has a number's type but fails here.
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
        // The type is judged by the first letter alone, so the whole word still has to be
        // confirmed.
        return !value.is_null().get(isNull) && isNull;
    }
    }
    return false;
}

// For another kind `out` keeps what the caller had in it, so pass it in empty.
bool readString(Value& value, int depth, std::optional<std::string_view>& out) {
    od::json_type type;
    if (value.type().get(type)) return false;
    if (type != od::json_type::string) return check(value, depth);
    std::string_view text;
    if (value.get_string().get(text)) return false;
    out = text;
    return true;
}

// Integers above 2^53 are rounded: 9007199254740993 is read as 9007199254740992.
bool readNumber(Value& value, int depth, std::optional<double>& out) {
    od::json_type type;
    if (value.type().get(type)) return false;
    if (type != od::json_type::number) return check(value, depth);
    double number;
    if (value.get_double().get(number)) return false;
    out = number;
    return true;
}

}  // namespace lumbra::onDemand
