// libFuzzer entry: any bytes as one line for the JSON value, the Claude Code line parser
// and the agent's update lines. Whatever parses must survive writing and reading back;
// the straight writer must write what the value's compact() writes; and each quick reading
// (Claude Code's stream events, the agent's update lines) must agree with the generic
// reading on every line it decides.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Agent/AgentEvent.h"
#include "Agent/AgentUpdateLineParser.h"
#include "Chat/ClaudeEvent.h"
#include "Support/JSONWriter.h"

using namespace lumbra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto value = JSONValue::parse(line);
    if (value) {
        auto back = JSONValue::parse(value->line());
        if (!back || !(*back == *value) || back->hash() != value->hash()) std::abort();
        for (bool escapeSlashes : {false, true}) {
            JSONWriter writer(escapeSlashes);
            writer.value(*value);
            if (writer.take() != value->compact(escapeSlashes)) std::abort();
        }
    }
    auto event = ClaudeEvent::parse(line);
    if (event != ClaudeEvent::parseGeneric(line)) std::abort();
    if (event && !(decodeLine<ClaudeEvent>(encodeLine(*event)) == *event)) std::abort();
    if (auto update = AgentUpdateLineParser::tryParse(line)) {
        if (!value) std::abort();
        try {
            if (!(decode<AgentEvent>(*value) == *update)) std::abort();
        } catch (const DecodingError&) {
            std::abort();
        }
    }
    return 0;
}
