/*
 * Holds the parts of the coding layer that need no templates: error texts, object and case lookup,
 * and the codecs for dates, UUIDs and bytes. Decoders check the JSON kind first, then the content,
 * and report either failure as a DecodingError. The readers on the way out add the key or index to
 * its message.
 */
#include "Support/Coding.h"

namespace lumbra {

namespace coding_detail {

std::string describe(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null: return "a null value";
    case JSONValue::Kind::boolean: return "a boolean";
    case JSONValue::Kind::number: return "a number";
    case JSONValue::Kind::string: return "a string";
    case JSONValue::Kind::array: return "an array";
    case JSONValue::Kind::object: return "a dictionary";
    }
    return "a value";
}

// Never returns, so callers use the pointer or optional they tested right after the call without
// another check.
void mismatch(const char* expected, const JSONValue& found) {
    throw DecodingError(std::string("Expected to decode ") + expected + " but found " + describe(found) + " instead.");
}

}  // namespace coding_detail

ObjectReader::ObjectReader(const JSONValue& json, const CodingStyle& style) : members_(json.object()), style_(style) {
    if (!members_) coding_detail::mismatch("Dictionary<String, Any>", json);
}

// Null only when the key is missing; a member holding JSON null still gives a pointer, and get
// tells the two apart.
const JSONValue* ObjectReader::find(std::string_view key) const {
    auto it = members_->find(key);
    return it == members_->end() ? nullptr : &it->second;
}

JSONValue encodeCase(std::string_view name, JSONValue payload) {
    JSONValue::Object out;
    out.emplace(std::string(name), std::move(payload));
    return JSONValue(std::move(out));
}

// Looks up each allowed name rather than walking the object, which is how other keys are ignored.
// With cases "a" and "b", {"a":{},"x":1} counts one and gives "a", while {"a":{},"b":{}} counts
// two and throws. The payload reader borrows from `json`, which must outlive the result.
CaseReader readCase(const JSONValue& json, std::span<const std::string_view> cases, const CodingStyle& style) {
    auto* members = json.object();
    if (!members) coding_detail::mismatch("Dictionary<String, Any>", json);
    const std::pair<const std::string, JSONValue>* found = nullptr;
    int count = 0;
    for (std::string_view name : cases) {
        auto it = members->find(name);
        if (it == members->end()) continue;
        found = &*it;
        ++count;
    }
    // Past this check `found` is set, since a count of one means one lookup succeeded. The message
    // goes out bare because the outer readers compare it whole to pass it on unchanged.
    if (count != 1) throw DecodingError(invalidCaseCountMessage);
    try {
        // ObjectReader throws when the payload is no object; the catch adds the case name.
        return CaseReader{found->first, ObjectReader(found->second, style)};
    } catch (const DecodingError& error) {
        throw DecodingError(std::string(error.what()) + " (at \"" + found->first + "\")");
    }
}

JSONValue Codec<Date>::encode(const Date& date, const CodingStyle& style) {
    if (style.dates == DateStyle::iso8601) return date.iso8601();
    return date.secondsSinceReference();
}

// The style must match the one used to encode: a number read as iso8601 fails, and so does text
// read as seconds.
Date Codec<Date>::decode(const JSONValue& json, const CodingStyle& style) {
    if (style.dates == DateStyle::iso8601) {
        auto* text = json.stringIf();
        if (!text) coding_detail::mismatch("String", json);
        auto date = Date::parseISO8601(*text);
        if (!date) throw DecodingError("Expected date string to be ISO8601-formatted.");
        return *date;
    }
    auto seconds = json.number();
    if (!seconds) coding_detail::mismatch("Double", json);
    if (!std::isfinite(*seconds)) throw DecodingError("A date must be a finite number of seconds.");
    return Date::sinceReference(*seconds);
}

UUID Codec<UUID>::decode(const JSONValue& json, const CodingStyle&) {
    auto* text = json.stringIf();
    if (!text) coding_detail::mismatch("String", json);
    auto id = UUID::parse(*text);
    if (!id) throw DecodingError("Attempted to decode UUID from invalid UUID string.");
    return *id;
}

Bytes Codec<Bytes>::decode(const JSONValue& json, const CodingStyle&) {
    auto* text = json.stringIf();
    if (!text) coding_detail::mismatch("String", json);
    auto bytes = Base64::decode(*text);
    if (!bytes) throw DecodingError("Encountered Data is not valid Base64.");
    return std::move(*bytes);
}

}  // namespace lumbra
