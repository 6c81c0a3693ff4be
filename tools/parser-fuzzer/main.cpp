// libFuzzer entry: any bytes as one line for the JSON value and the Claude Code line
// parser; whatever parses must survive writing and reading back.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Chat/ClaudeEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto value = lumbra::JSONValue::parse(line)) {
        auto back = lumbra::JSONValue::parse(value->line());
        if (!back || !(*back == *value) || back->hash() != value->hash()) std::abort();
    }
    if (auto event = lumbra::ClaudeEvent::parse(line)) {
        if (!(lumbra::decodeLine<lumbra::ClaudeEvent>(lumbra::encodeLine(*event)) == *event)) std::abort();
    }
    return 0;
}
