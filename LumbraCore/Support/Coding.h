#pragma once

// The one coding layer between records and their JSON forms. Every record writes a
// `Codec<T>` specialisation built from ObjectWriter/ObjectReader and the case helpers
// below; none re-implements these rules:
// - a structure is an object keyed by field name; an absent optional is omitted, and a
//   missing or null optional reads as absent; unknown keys are ignored;
// - a variant is an object with exactly one case key over an object of its labelled
//   fields ("_0", "_1" for unlabelled ones, {} for none);
// - dates are seconds since 2001 on the socket and ISO 8601 text in the state files;
// - bytes are strict standard Base64; UUIDs are written upper-case.

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Support/Base64.h"
#include "Support/Date.h"
#include "Support/JSONValue.h"
#include "Support/JSONWriter.h"
#include "Support/UUID.h"

namespace lumbra {

struct DecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class DateStyle { referenceSeconds, iso8601 };

// Where a record is being written: on the socket or in a state file.
struct CodingStyle {
    DateStyle dates = DateStyle::referenceSeconds;
};
inline constexpr CodingStyle socketCoding{DateStyle::referenceSeconds};
inline constexpr CodingStyle fileCoding{DateStyle::iso8601};

inline constexpr const char* invalidCaseCountMessage = "Invalid number of keys found, expected one.";

template <typename T>
struct Codec;

template <typename T>
JSONValue encode(const T& value, const CodingStyle& style = socketCoding) {
    return Codec<T>::encode(value, style);
}
template <typename T>
T decode(const JSONValue& json, const CodingStyle& style = socketCoding) {
    return Codec<T>::decode(json, style);
}
// A codec may also write its value straight to text, without a JSONValue in between:
// `static void write(JSONWriter&, const T&, const CodingStyle&)` beside `encode`, giving
// the very bytes the value's tree gives (members in sorted order). The records on the
// agent's streaming path do (updates, statuses, their ops and events).
template <typename T>
concept WritesText = requires(JSONWriter& writer, const T& value, const CodingStyle& style) {
    Codec<T>::write(writer, value, style);
};

// Writes one value: straight when its codec can, else through its JSONValue.
template <typename T>
void writeText(JSONWriter& writer, const T& value, const CodingStyle& style = socketCoding) {
    if constexpr (WritesText<T>)
        Codec<T>::write(writer, value, style);
    else
        writer.value(Codec<T>::encode(value, style));
}

// One line of the agent socket for a record: compact, sorted keys, every "/" written
// "\/". Throws std::runtime_error when the record holds what JSON can't carry.
template <typename T>
std::string encodeLine(const T& value, const CodingStyle& style = socketCoding) {
    if constexpr (WritesText<T>) {
        JSONWriter writer(true);
        Codec<T>::write(writer, value, style);
        return writer.take();
    } else {
        return encode(value, style).compact(true);
    }
}
// A codec may also read the lines it can vouch for straight from text, without a tree:
// `static std::optional<T> readLine(std::string_view)`, giving exactly what decoding the
// line's tree gives, or nothing to leave the line to that. The agent's update lines do.
template <typename T>
concept ReadsText = requires(std::string_view line) {
    { Codec<T>::readLine(line) } -> std::same_as<std::optional<T>>;
};

// Throws DecodingError when the text is no JSON, holds more than `maxValues` values or
// doesn't fit the record.
template <typename T>
T decodeLine(std::string_view text, const CodingStyle& style = socketCoding, std::size_t maxValues = SIZE_MAX) {
    if constexpr (ReadsText<T>) {
        // The quick reading counts no values, so it serves only lines without a cap.
        if (maxValues == SIZE_MAX)
            if (auto value = Codec<T>::readLine(text)) return std::move(*value);
    }
    auto json = JSONValue::parse(text, maxValues);
    if (!json) throw DecodingError("The given data was not valid JSON.");
    return decode<T>(*json, style);
}

namespace coding_detail {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};
std::string describe(const JSONValue& value);
[[noreturn]] void mismatch(const char* expected, const JSONValue& found);
}  // namespace coding_detail

class ObjectWriter {
public:
    explicit ObjectWriter(const CodingStyle& style = socketCoding) : style_(style) {}

    template <typename T>
    ObjectWriter& set(std::string_view key, const T& value) {
        if constexpr (coding_detail::IsOptional<T>::value) {
            if (value) members_.insert_or_assign(std::string(key), Codec<typename T::value_type>::encode(*value, style_));
        } else {
            members_.insert_or_assign(std::string(key), Codec<T>::encode(value, style_));
        }
        return *this;
    }
    JSONValue take() { return JSONValue(std::move(members_)); }
    const CodingStyle& style() const { return style_; }

private:
    CodingStyle style_;
    JSONValue::Object members_;
};

// ObjectWriter's counterpart on text, for a codec's `write`: the same `set`, written
// straight to a JSONWriter, so one member list can serve both (see Codec<Chat>). Keys
// must be set in sorted order. With a case name the object is that case's payload:
// {"name":{…}}.
class ObjectTextWriter {
public:
    ObjectTextWriter(JSONWriter& writer, const CodingStyle& style, std::string_view caseName = {})
        : writer_(writer), style_(style), isCase_(!caseName.empty()) {
        if (isCase_)
            writer_.beginCase(caseName);
        else
            writer_.beginObject();
    }

    template <typename T>
    ObjectTextWriter& set(std::string_view key, const T& value) {
        if constexpr (coding_detail::IsOptional<T>::value) {
            if (value) writeText(writer_.key(key), *value, style_);
        } else {
            writeText(writer_.key(key), value, style_);
        }
        return *this;
    }
    // Ends the object (and the case around it).
    void close() {
        if (isCase_)
            writer_.endCase();
        else
            writer_.endObject();
    }
    const CodingStyle& style() const { return style_; }

private:
    JSONWriter& writer_;
    CodingStyle style_;
    bool isCase_;
};

class ObjectReader {
public:
    // Throws DecodingError when `json` is no object.
    ObjectReader(const JSONValue& json, const CodingStyle& style = socketCoding);
    // The reader borrows the object's members, so it can't read a temporary.
    ObjectReader(JSONValue&&, const CodingStyle& = socketCoding) = delete;

    // A required field (missing key: error), or with T = std::optional<U> an optional
    // one (missing or null: absent).
    template <typename T>
    T get(std::string_view key) const {
        const JSONValue* member = find(key);
        if constexpr (coding_detail::IsOptional<T>::value) {
            if (!member || member->isNull()) return std::nullopt;
            return within(key, [&] { return Codec<typename T::value_type>::decode(*member, style_); });
        } else {
            if (!member) throw DecodingError("No value associated with key \"" + std::string(key) + "\".");
            return within(key, [&] { return Codec<T>::decode(*member, style_); });
        }
    }
    bool has(std::string_view key) const { return find(key) != nullptr; }
    const JSONValue::Object& members() const { return *members_; }
    const CodingStyle& style() const { return style_; }

private:
    const JSONValue::Object* members_;
    CodingStyle style_;

    const JSONValue* find(std::string_view key) const;
    template <typename F>
    static auto within(std::string_view key, F&& f) {
        try {
            return f();
        } catch (const DecodingError& error) {
            std::string message = error.what();
            // The case-count message must survive unchanged; others gain the key path.
            if (message == invalidCaseCountMessage) throw;
            throw DecodingError(message + " (at \"" + std::string(key) + "\")");
        }
    }
};

// A variant case: {"name": payload}; the payload is an object ({} for no payload).
JSONValue encodeCase(std::string_view name, JSONValue payload = JSONValue(JSONValue::Object{}));
inline JSONValue encodeCase(std::string_view name, ObjectWriter& payload) { return encodeCase(name, payload.take()); }

struct CaseReader {
    std::string name;
    ObjectReader payload;
};
// Finds the single key of `json` that names one of `cases` (other keys are ignored);
// none or several fail with "Invalid number of keys found, expected one.".
CaseReader readCase(const JSONValue& json, std::span<const std::string_view> cases,
                    const CodingStyle& style = socketCoding);
inline CaseReader readCase(const JSONValue& json, std::initializer_list<std::string_view> cases,
                           const CodingStyle& style = socketCoding) {
    return readCase(json, std::span<const std::string_view>(cases.begin(), cases.size()), style);
}
CaseReader readCase(JSONValue&&, std::initializer_list<std::string_view>, const CodingStyle& = socketCoding) = delete;

// A variant whose cases carry nothing, held as an enumeration whose values index
// `names` in declaration order: {"name": {}}.
template <typename Enum, std::size_t N>
JSONValue encodeUnitCase(Enum value, const std::array<std::string_view, N>& names) {
    return encodeCase(names.at(static_cast<std::size_t>(value)));
}
template <typename Enum, std::size_t N>
void writeUnitCase(JSONWriter& writer, Enum value, const std::array<std::string_view, N>& names) {
    writer.beginCase(names.at(static_cast<std::size_t>(value))).endCase();
}
template <typename Enum, std::size_t N>
Enum readUnitCase(const JSONValue& json, const std::array<std::string_view, N>& names,
                  const CodingStyle& style = socketCoding) {
    auto c = readCase(json, std::span<const std::string_view>(names), style);
    for (std::size_t i = 0; i < N; ++i)
        if (c.name == names[i]) return static_cast<Enum>(i);
    return static_cast<Enum>(0);
}

// Codecs of the primitive forms.

template <>
struct Codec<JSONValue> {
    static JSONValue encode(const JSONValue& value, const CodingStyle&) { return value; }
    static void write(JSONWriter& writer, const JSONValue& value, const CodingStyle&) { writer.value(value); }
    static JSONValue decode(const JSONValue& json, const CodingStyle&) { return json; }
};

template <>
struct Codec<bool> {
    static JSONValue encode(bool value, const CodingStyle&) { return value; }
    static void write(JSONWriter& writer, bool value, const CodingStyle&) { writer.boolean(value); }
    static bool decode(const JSONValue& json, const CodingStyle&) {
        if (auto flag = json.boolean()) return *flag;
        coding_detail::mismatch("Bool", json);
    }
};

template <>
struct Codec<std::string> {
    static JSONValue encode(const std::string& value, const CodingStyle&) { return value; }
    static void write(JSONWriter& writer, const std::string& value, const CodingStyle&) { writer.string(value); }
    static std::string decode(const JSONValue& json, const CodingStyle&) {
        if (auto* text = json.stringIf()) return *text;
        coding_detail::mismatch("String", json);
    }
};

template <>
struct Codec<double> {
    static JSONValue encode(double value, const CodingStyle&) { return value; }
    static void write(JSONWriter& writer, double value, const CodingStyle&) { writer.number(value); }
    static double decode(const JSONValue& json, const CodingStyle&) {
        if (auto n = json.number()) return *n;
        coding_detail::mismatch("Double", json);
    }
};

// Integers must be integral and fit the type; a fraction or an out-of-range number fails.
template <typename Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>)
struct Codec<Integer> {
    static JSONValue encode(Integer value, const CodingStyle&) { return JSONValue(static_cast<double>(value)); }
    static void write(JSONWriter& writer, Integer value, const CodingStyle&) { writer.number(static_cast<double>(value)); }
    static Integer decode(const JSONValue& json, const CodingStyle&) {
        auto n = json.number();
        if (!n) coding_detail::mismatch("Int", json);
        double lowest = static_cast<double>(std::numeric_limits<Integer>::lowest());
        double beyond = std::ldexp(1.0, std::numeric_limits<Integer>::digits);  // 2^digits: first value out of range
        if (!std::isfinite(*n) || std::trunc(*n) != *n || *n < lowest || *n >= beyond)
            throw DecodingError("Parsed JSON number <" + json.line() + "> does not fit in the integer type.");
        return static_cast<Integer>(*n);
    }
};

template <typename T>
struct Codec<std::vector<T>> {
    static JSONValue encode(const std::vector<T>& values, const CodingStyle& style) {
        JSONValue::Array out;
        out.reserve(values.size());
        for (const auto& value : values) out.push_back(Codec<T>::encode(value, style));
        return JSONValue(std::move(out));
    }
    static void write(JSONWriter& writer, const std::vector<T>& values, const CodingStyle& style) {
        writer.beginArray();
        for (const auto& value : values) writeText(writer, value, style);
        writer.endArray();
    }
    static std::vector<T> decode(const JSONValue& json, const CodingStyle& style) {
        auto* elements = json.array();
        if (!elements) coding_detail::mismatch("Array", json);
        std::vector<T> out;
        out.reserve(elements->size());
        for (std::size_t i = 0; i < elements->size(); ++i) {
            try {
                out.push_back(Codec<T>::decode((*elements)[i], style));
            } catch (const DecodingError& error) {
                if (std::string_view(error.what()) == invalidCaseCountMessage) throw;
                throw DecodingError(std::string(error.what()) + " (at index " + std::to_string(i) + ")");
            }
        }
        return out;
    }
};

template <>
struct Codec<Date> {
    static JSONValue encode(const Date& date, const CodingStyle& style);
    static Date decode(const JSONValue& json, const CodingStyle& style);
};

template <>
struct Codec<UUID> {
    static JSONValue encode(const UUID& id, const CodingStyle&) { return id.string(); }
    static void write(JSONWriter& writer, const UUID& id, const CodingStyle&) { writer.string(id.string()); }
    static UUID decode(const JSONValue& json, const CodingStyle&);
};

template <>
struct Codec<Bytes> {
    static JSONValue encode(const Bytes& bytes, const CodingStyle&) { return Base64::encode(bytes); }
    static Bytes decode(const JSONValue& json, const CodingStyle&);
};

}  // namespace lumbra
