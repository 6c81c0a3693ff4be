#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <simdjson.h>

namespace lumbra {

// Reading one line with simdjson On-Demand, for the quick readers of the streaming path
// (ClaudeStreamEventParser, AgentUpdateLineParser), which read straight into their values
// and leave every line they can't vouch for to the generic reading.
//
// Every function here consumes the value it is given completely: On-Demand checks only
// what is read, and a value skipped unread is not checked (a stray ':' after it can pass).
// False means the line is not valid JSON, or not as the reader expects: undecided.
namespace onDemand {

using Value = simdjson::ondemand::value;

// Deeper values are left to the generic reading and its own nesting limit.
inline constexpr int maximumDepth = 64;

// One line, parsed by this thread's parser into a padded copy.
class Line {
public:
    // Longer lines are left to the generic reading: the streaming lines are short, and each
    // thread's parser keeps no more room than this.
    static constexpr std::size_t maximumLength = 16 * 1024;

    // The root value of `text`; false for a longer line or one that can't start as JSON.
    bool open(std::string_view text, Value& root);
    // The kind of the root value of `text` of any length, read where it stands by a parser
    // of this line's own (simdjson::SIMDJSON_PADDING readable bytes must follow it), and
    // the value itself when it is an object or an array; false when it can't start as JSON.
    bool openInPlace(std::string_view text, simdjson::ondemand::json_type& kind, Value& root);
    // Whether nothing but white space follows the root value, once that has been read.
    bool atEnd();

private:
    std::unique_ptr<simdjson::ondemand::parser> parser_;
    simdjson::ondemand::document document_;
};

// Checks any value, as the generic reading's parser would.
bool check(Value& value, int depth);
// A JSON string, or absent for a value of another kind (which is checked all the same).
bool readString(Value& value, int depth, std::optional<std::string_view>& out);
// A JSON number, or absent for a value of another kind (which is checked all the same).
bool readNumber(Value& value, int depth, std::optional<double>& out);
// The key of a member, unescaped.
bool keyOf(simdjson::ondemand::field& field, std::string_view& key);
// A JSON string without escapes as it stands in the text, with no copy; false for a string
// with escapes (undecided) or a value of another kind.
bool readPlainString(Value& value, std::string_view& out);

// What to do with the members of an object whose keys are not among those read.
enum class OtherKeys { check, refuse };

// Hands each member of an object whose key is one of `keys` to `read(index of the key,
// value)`; the others are checked, or refused. A key given twice is refused: the generic
// reading keeps the last of repeated keys. A value that is no object leaves `isObject`
// false and is checked.
template <std::size_t N, typename Read>
bool readObject(Value& value, int depth, const std::array<std::string_view, N>& keys, OtherKeys others,
                bool& isObject, Read&& read) {
    static_assert(N <= 32);
    simdjson::ondemand::json_type type;
    if (depth > maximumDepth || value.type().get(type)) return false;
    isObject = type == simdjson::ondemand::json_type::object;
    if (!isObject) return check(value, depth);
    simdjson::ondemand::object object;
    if (value.get_object().get(object)) return false;
    std::uint32_t seen = 0;
    for (auto member : object) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (std::move(member).get(field) || !keyOf(field, key)) return false;
        std::size_t index = 0;
        while (index < N && keys[index] != key) ++index;
        if (index == N) {
            if (others == OtherKeys::refuse || !check(field.value(), depth + 1)) return false;
            continue;
        }
        if (seen & (1u << index)) return false;
        seen |= 1u << index;
        if (!read(index, field.value())) return false;
    }
    return true;
}

}  // namespace onDemand

}  // namespace lumbra
