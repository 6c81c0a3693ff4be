#pragma once

// Lets GoogleTest show events and blocks in their JSON form when an expectation fails.

#include <optional>
#include <ostream>

#include "Chat/ClaudeEvent.h"

namespace lumbra {
inline void PrintTo(const ClaudeEvent& event, std::ostream* out) { *out << encodeLine(event); }
inline void PrintTo(const ClaudeBlock& block, std::ostream* out) { *out << encodeLine(block); }
inline void PrintTo(const JSONValue& value, std::ostream* out) { *out << value.line(); }
}  // namespace lumbra
