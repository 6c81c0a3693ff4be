/*
 * A plain value for how a turn ended, compared member by member, with its JSON codec.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Support/Coding.h"

namespace lumbra {

// The end of one turn.
struct ClaudeTurnResult {
    bool isError = false;
    std::string subtype;
    // No text and empty text are different values and compare unequal, so keep them apart when
    // filling this.
    std::optional<std::string> text;
    std::optional<std::int64_t> durationMS;
    std::string sessionID;

    friend bool operator==(const ClaudeTurnResult&, const ClaudeTurnResult&) = default;
};

template <>
struct Codec<ClaudeTurnResult> {
    static JSONValue encode(const ClaudeTurnResult& result, const CodingStyle& style);
    static ClaudeTurnResult decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
