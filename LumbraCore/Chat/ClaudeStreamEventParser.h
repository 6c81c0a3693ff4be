#pragma once

#include <optional>
#include <string_view>

#include "Chat/ClaudeEvent.h"

namespace lumbra {

// The quick reading of Claude Code's "stream_event" lines, nearly every line while a reply
// streams: simdjson On-Demand straight into the event, without a JSON tree in between.
//
// It decides a line only where it reads it exactly as the generic reading does: every
// byte of the line is checked as JSON, no key that matters is repeated (the generic
// reading keeps the last of repeated keys), the nesting stays shallow. Every other line,
// and every other kind of line, is left undecided for ClaudeEvent::parseGeneric.
// Safe on any number of threads at once: each thread keeps a parser of its own.
class ClaudeStreamEventParser {
public:
    // The event of a stream event line that it decides; nothing for a line it leaves to
    // the generic reading (which may well find no event in it).
    static std::optional<ClaudeEvent> tryParse(std::string_view line);
};

}  // namespace lumbra
