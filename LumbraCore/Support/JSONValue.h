#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumbra {

// The one dynamic JSON value: tool inputs, page payloads, MCP and relay members,
// and every JSON line read or written without a record type.
// Numbers are always doubles; objects keep their keys sorted, which is the order
// `line` writes them in.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;
    // Declaration order gives the kind numbers used for hashing.
    enum class Kind : std::uint8_t { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    JSONValue(bool flag) : storage_(flag) {}
    JSONValue(double number) : storage_(number) {}
    template <typename Integer>
        requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> && !std::is_same_v<Integer, char>)
    JSONValue(Integer number) : storage_(static_cast<double>(number)) {}
    JSONValue(const char* text) : storage_(std::string(text)) {}
    JSONValue(char character) : storage_(std::string(1, character)) {}
    JSONValue(std::string text) : storage_(std::move(text)) {}
    JSONValue(std::string_view text) : storage_(std::string(text)) {}
    JSONValue(Array elements) : storage_(std::move(elements)) {}
    JSONValue(Object members) : storage_(std::move(members)) {}

    // An object literal; a repeated key is a programming error and throws std::logic_error.
    static JSONValue object(std::initializer_list<std::pair<std::string_view, JSONValue>> members);
    static JSONValue array(std::initializer_list<JSONValue> elements);

    // Parses one JSON text (any top-level value); absent when the text is no JSON (a NUL
    // byte anywhere included, also after the value), nests deeper than 512 levels, holds
    // a number beyond a double's range or more than `maxValues` values in all (every
    // element, member and the top-level value count). An escaped UTF-16 surrogate without
    // its partner (JavaScript writes one where a string was cut inside an emoji) reads as
    // U+FFFD, the rest of the text as it stands.
    static std::optional<JSONValue> parse(std::string_view text, std::size_t maxValues = SIZE_MAX);

    // Compact text: keys sorted at every level, integral numbers without a fraction,
    // no raw line break; "/" bare, or written "\/" with `escapeSlashes`. Throws
    // std::runtime_error when the value can't be written (a non-finite number or text
    // that is not UTF-8).
    std::string compact(bool escapeSlashes = false) const;
    // `compact()`, or "null" when the value can't be written.
    std::string line() const;
    // The integer that `compact` writes for a finite number, or nothing when it writes
    // the number with a fraction or an exponent.
    static std::optional<std::int64_t> integralForm(double number);
    // Indented text with sorted keys, for the state files; otherwise as `compact`.
    std::string pretty(bool escapeSlashes = false) const;

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    // The number truncated toward zero; absent for non-numbers, non-finite numbers
    // and numbers outside the signed 64-bit range.
    std::optional<std::int64_t> integer() const;
    // What `integer()` gives for a number.
    static std::optional<std::int64_t> truncated(double number);
    std::optional<std::string> string() const;
    // Borrowing readers for hot paths; null when the case differs.
    const std::string* stringIf() const { return std::get_if<std::string>(&storage_); }
    const Array* array() const { return std::get_if<Array>(&storage_); }
    const Object* object() const { return std::get_if<Object>(&storage_); }
    std::string* mutableString() { return std::get_if<std::string>(&storage_); }
    Array* mutableArray() { return std::get_if<Array>(&storage_); }
    Object* mutableObject() { return std::get_if<Object>(&storage_); }

    // The member under `key`; the shared null value when this is no object or lacks the key.
    const JSONValue& operator[](std::string_view key) const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);
    std::size_t hash() const;

private:
    std::variant<std::monostate, bool, double, std::string, Array, Object> storage_;
};

}  // namespace lumbra

template <>
struct std::hash<lumbra::JSONValue> {
    std::size_t operator()(const lumbra::JSONValue& value) const { return value.hash(); }
};
