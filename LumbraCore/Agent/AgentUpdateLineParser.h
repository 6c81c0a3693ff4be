#pragma once

#include <optional>
#include <string_view>

#include "Agent/AgentEvent.h"

namespace lumbra {

// The quick reading of the agent's update lines that carry one of Claude Code's stream
// events (a text delta, or another stream event), nearly every line a client reads while
// a reply streams: simdjson On-Demand straight into the event, without a JSON tree.
//
// It decides only lines of exactly the shape the agent writes them in (members in any
// order; no other key, no key twice, every byte checked as JSON) and reads them as the
// generic decoding would; every other line is left to the generic decoding.
class AgentUpdateLineParser {
public:
    static std::optional<AgentEvent> tryParse(std::string_view line);
};

}  // namespace lumbra
