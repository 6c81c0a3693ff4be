// libFuzzer entry: any bytes as one line for the JSON value and the Claude Code line
// parser; whatever parses must survive writing and reading back, the straight writer
// must write what the value's line() writes, and the quick reading of stream event lines
// must agree with the generic reading on every line.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Chat/ClaudeEvent.h"
#include "Support/JSONWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto value = lumbra::JSONValue::parse(line)) {
        auto back = lumbra::JSONValue::parse(value->line());
        if (!back || !(*back == *value) || back->hash() != value->hash()) std::abort();
        lumbra::JSONWriter writer;
        writer.value(*value);
        if (writer.take() != value->line()) std::abort();
    }
    auto event = lumbra::ClaudeEvent::parse(line);
    if (event != lumbra::ClaudeEvent::parseGeneric(line)) std::abort();
    if (event) {
        if (!(lumbra::decodeLine<lumbra::ClaudeEvent>(lumbra::encodeLine(*event)) == *event)) std::abort();
    }
    return 0;
}
