#pragma once

#include <string>
#include <string_view>

#include "Support/JSONValue.h"

namespace lumbra {

// Writes compact JSON text straight from values, byte for byte as JSONValue::compact
// writes the same value: no spaces, integral numbers without a fraction, control
// characters escaped, other text as it is, "/" bare or written "\/". Members come out in
// the order they are given, so a caller that wants compact()'s bytes gives them sorted.
//
// A value that JSON can't carry (text that is not UTF-8, a number that is not finite)
// spoils the whole text: take() then throws, as compact() does.
class JSONWriter {
public:
    explicit JSONWriter(bool escapeSlashes = false) : escapeSlashes_(escapeSlashes) {}

    JSONWriter& beginObject() { return open('{'); }
    JSONWriter& endObject() { return close('}'); }
    JSONWriter& beginArray() { return open('['); }
    JSONWriter& endArray() { return close(']'); }
    // An object's member name; its value comes next.
    JSONWriter& key(std::string_view name);
    // {"name":{ … }}: the single-key form of a variant's case, payload members next.
    JSONWriter& beginCase(std::string_view name) { return beginObject().key(name).beginObject(); }
    JSONWriter& endCase() { return endObject().endObject(); }

    JSONWriter& null();
    JSONWriter& boolean(bool flag);
    JSONWriter& number(double number);
    JSONWriter& string(std::string_view text);
    JSONWriter& value(const JSONValue& value);

    // The text written. Throws std::runtime_error, with compact()'s message, when
    // something in it couldn't be written. Leaves the writer empty for the next text.
    std::string take();

private:
    std::string out_;
    bool escapeSlashes_;
    bool comma_ = false;  // a value stands before this point at the current level
    bool badNumber_ = false;
    bool badText_ = false;

    void separate() {
        if (comma_) out_ += ',';
    }
    JSONWriter& open(char bracket) {
        separate();
        out_ += bracket;
        comma_ = false;
        return *this;
    }
    JSONWriter& close(char bracket) {
        out_ += bracket;
        comma_ = true;
        return *this;
    }
};

}  // namespace lumbra
