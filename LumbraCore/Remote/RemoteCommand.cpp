/*
 * Converts a RemoteCommand to its JSON case and back for the protocol between app or phone and
 * agent. Both directions name the same five cases and payload keys, so a rename on one side must
 * be made on the other. The payload text passes through unaltered in either direction.
 */
#include "Remote/RemoteCommand.h"

namespace lumbra {

JSONValue Codec<RemoteCommand>::encode(const RemoteCommand& command, const CodingStyle& style) {
    ObjectWriter payload(style);
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, RemoteCommand::Status>) {
                return encodeCase("status");
            } else if constexpr (std::is_same_v<Case, RemoteCommand::Enable>) {
                return encodeCase("enable", payload.set("relayURL", c.relayURL));
            } else if constexpr (std::is_same_v<Case, RemoteCommand::Disable>) {
                return encodeCase("disable");
            } else if constexpr (std::is_same_v<Case, RemoteCommand::NewOffer>) {
                return encodeCase("newOffer");
            } else {
                // Unpair by elimination: another alternative added to the variant would land here
                // too, and needs its own branch above.
                return encodeCase("unpair", payload.set("phoneID", c.phoneID));
            }
        },
        command.value);
}

RemoteCommand Codec<RemoteCommand>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"status", "enable", "disable", "newOffer", "unpair"}, style);
    if (c.name == "status") return {RemoteCommand::Status{}};
    if (c.name == "enable") return {RemoteCommand::Enable{c.payload.get<std::string>("relayURL")}};
    if (c.name == "disable") return {RemoteCommand::Disable{}};
    if (c.name == "newOffer") return {RemoteCommand::NewOffer{}};
    // Whatever name the four tests above did not match is read as unpair.
    return {RemoteCommand::Unpair{c.payload.get<std::string>("phoneID")}};
}

}  // namespace lumbra
