#pragma once

#include <string>
#include <string_view>

#include "Support/JSONValue.h"

namespace lumbra {

// Writes compact JSON text straight from values, byte for byte as JSONValue::line writes
// the same value: no spaces, "/" bare, integral numbers without a fraction, control
// characters escaped, other text as it is. Members come out in the order they are
// given, so a caller that wants line()'s bytes gives them in sorted order.
//
// A value that JSON can't carry (text that is not UTF-8, a number that is not finite)
// spoils the whole text: take() then gives "null", as line() does.
class JSONWriter {
public:
    JSONWriter& beginObject();
    JSONWriter& endObject();
    JSONWriter& beginArray();
    JSONWriter& endArray();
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

    // The text written, or "null" when something in it couldn't be written. Leaves the
    // writer empty for the next text.
    std::string take();

private:
    std::string out_;
    bool comma_ = false;  // a value stands before this point at the current level
    bool failed_ = false;

    void separate() {
        if (comma_) out_ += ',';
    }
};

}  // namespace lumbra
