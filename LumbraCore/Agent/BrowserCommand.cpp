/*
 * Translates browser commands to JSON and back by case name. Open and Eval carry one string each,
 * the other two nothing.
 */
#include "Agent/BrowserCommand.h"

namespace lumbra {

JSONValue Codec<BrowserCommand>::encode(const BrowserCommand& command, const CodingStyle& style) {
    ObjectWriter p(style);
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, BrowserCommand::Open>) {
                return encodeCase("open", p.set("url", c.url));
            } else if constexpr (std::is_same_v<Case, BrowserCommand::Screenshot>) {
                return encodeCase("screenshot");
            } else if constexpr (std::is_same_v<Case, BrowserCommand::Eval>) {
                return encodeCase("eval", p.set("script", c.script));
            } else {
                // Close is what remains; a new case without a branch would be written as "close"
                // and silently change its meaning.
                return encodeCase("close");
            }
        },
        command.value);
}

BrowserCommand Codec<BrowserCommand>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"open", "screenshot", "eval", "close"}, style);
    if (c.name == "open") return {BrowserCommand::Open{c.payload.get<std::string>("url")}};
    if (c.name == "screenshot") return {BrowserCommand::Screenshot{}};
    if (c.name == "eval") return {BrowserCommand::Eval{c.payload.get<std::string>("script")}};
    // Any listed name without a test above ends here as Close, so a new name needs its own line
    // before this one.
    return {BrowserCommand::Close{}};
}

}  // namespace lumbra
