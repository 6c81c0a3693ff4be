/*
 * Converts an assistant's content block to JSON and back, with the block's kind as the case name.
 * These names are the codec's own: it says "toolUse" where Claude Code's lines say "tool_use", and
 * those lines are read in ClaudeEvent.cpp instead.
 */
#include "Chat/ClaudeBlock.h"

namespace lumbra {

JSONValue Codec<ClaudeBlock>::encode(const ClaudeBlock& block, const CodingStyle& style) {
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            ObjectWriter payload(style);
            if constexpr (std::is_same_v<Case, ClaudeBlock::Text>) {
                return encodeCase("text", payload.set("_0", c.text));
            } else if constexpr (std::is_same_v<Case, ClaudeBlock::Thinking>) {
                return encodeCase("thinking", payload.set("_0", c.text));
            } else {
                // Also takes any alternative not tested above; one without id, name and input
                // members would fail to compile here.
                return encodeCase("toolUse", payload.set("id", c.id).set("name", c.name).set("input", c.input));
            }
        },
        block.value);
}

ClaudeBlock Codec<ClaudeBlock>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"text", "thinking", "toolUse"}, style);
    const auto& p = c.payload;
    if (c.name == "text") return {ClaudeBlock::Text{p.get<std::string>("_0")}};
    if (c.name == "thinking") return {ClaudeBlock::Thinking{p.get<std::string>("_0")}};
    // The remaining name in the list, "toolUse".
    return {ClaudeBlock::ToolUse{p.get<std::string>("id"), p.get<std::string>("name"), p.get<JSONValue>("input")}};
}

}  // namespace lumbra
