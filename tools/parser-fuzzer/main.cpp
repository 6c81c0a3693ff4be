// libFuzzer entry: any bytes as one line for the JSON value and the Claude Code line
// parser; whatever parses must survive writing and reading back, and the quick reading
// of stream event lines must agree with the generic reading on every line.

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
    auto event = lumbra::ClaudeEvent::parse(line);
    if (event != lumbra::ClaudeEvent::parseGeneric(line)) std::abort();
    if (event) {
        if (!(lumbra::decodeLine<lumbra::ClaudeEvent>(lumbra::encodeLine(*event)) == *event)) std::abort();
    }
    return 0;
}
