/*
 * Appends JSON text to one string as the calls come in. The comma_ flag links the calls: a value,
 * key or opening bracket first lets separate() put a comma where one is due, then sets the flag
 * for what follows. Nesting isn't tracked, so the caller must pair each begin with its end and
 * give one value after each key. A value that can't be written only raises a flag; take() reports
 * it and resets the writer.
 */
#include "Support/JSONWriter.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace lumbra {

JSONWriter& JSONWriter::key(std::string_view name) {
    // Writing the name as a string brings its escaping and the comma before the member, but also
    // leaves comma_ set. It is cleared below, or the value would come out as `"a":,1`.
    string(name);
    out_ += ':';
    comma_ = false;
    return *this;
}

JSONWriter& JSONWriter::null() {
    separate();
    out_ += "null";
    comma_ = true;
    return *this;
}

JSONWriter& JSONWriter::boolean(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    comma_ = true;
    return *this;
}

JSONWriter& JSONWriter::number(double number) {
    separate();
    comma_ = true;
    if (!std::isfinite(number)) {
        // Nothing is written for the number, which leaves a gap in the text; take() throws instead
        // of returning it.
        badNumber_ = true;
        return *this;
    }
    // 3.0 is written here as 3, while 0.5 has no integral form and goes to the library.
    if (auto integer = JSONValue::integralForm(number)) {
        // A signed 64-bit integer needs at most 20 characters, so the conversion can't run out of
        // room.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, *integer).ptr;
        out_.append(digits, end);
    } else {
        // Fractions in the JSON library's own shortest form, as line() writes them.
        out_ += nlohmann::json(number).dump();
    }
    return *this;
}

JSONWriter& JSONWriter::string(std::string_view text) {
    separate();
    comma_ = true;
    if (out_.capacity() < 256) out_.reserve(256);
    const std::size_t start = out_.size();
    out_ += '"';
    bool ascii = true;
    std::size_t run = 0;  // start of the bytes that go out as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        ascii = ascii && c < 0x80;
        if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes_)) continue;
        // Bytes are copied in runs, cut at each one that needs an escape. For `a"b` the quote at 1
        // sends out `a`, moves `run` to 2 and adds the escape; `b` follows after the loop.
        out_.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '/': out_ += "\\/"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            out_ += "\\u00";
            out_ += hex[c >> 4];
            out_ += hex[c & 0xF];
        }
        }
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
    // Only text beyond ASCII can be malformed UTF-8.
    if (!ascii && !simdjson::validate_utf8(text.data(), text.size())) {
        // Takes back the whole string with its opening quote; the comma before `start` stays.
        out_.resize(start);
        badText_ = true;
    }
    return *this;
}

JSONWriter& JSONWriter::value(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null: return null();
    case JSONValue::Kind::boolean: return boolean(*value.boolean());
    case JSONValue::Kind::number: return number(*value.number());
    case JSONValue::Kind::string: return string(*value.stringIf());
    case JSONValue::Kind::array:
        beginArray();
        // The parameter hides the method of the same name, hence `this->`.
        for (const auto& element : *value.array()) this->value(element);
        return endArray();
    case JSONValue::Kind::object:
        // The members' own order is line()'s sorted order.
        beginObject();
        for (const auto& [name, member] : *value.object()) key(name).value(member);
        return endObject();
    }
    return *this;
}

std::string JSONWriter::take() {
    std::string text = std::move(out_);
    // A moved-from string has unspecified contents, so it is emptied explicitly.
    out_.clear();
    comma_ = false;
    // Both flags are reset before either throw, so the writer can be used again after a failure.
    const bool badNumber = std::exchange(badNumber_, false), badText = std::exchange(badText_, false);
    // compact() looks at every number before any text, and so does this report.
    if (badNumber) throw std::runtime_error("A number that is not finite can't be written as JSON.");
    if (badText) throw std::runtime_error("Text that is not UTF-8 can't be written as JSON.");
    return text;
}

}  // namespace lumbra
