#pragma once

#include <optional>
#include <string>

#include "Support/Coding.h"

namespace lumbra {

// The answer to one BrowserCommand; with none of the fields set it is a success
// without output, and any `error` makes it a failure.
struct BrowserResult {
    std::optional<std::string> text;
    std::optional<Bytes> image;  // PNG bytes of a screenshot
    std::optional<std::string> error;

    friend bool operator==(const BrowserResult&, const BrowserResult&) = default;
};

template <>
struct Codec<BrowserResult> {
    static JSONValue encode(const BrowserResult& result, const CodingStyle& style);
    static BrowserResult decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
