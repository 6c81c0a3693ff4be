#pragma once

#include <string>
#include <variant>

#include "Support/Coding.h"

namespace lumbra {

// A Remote Control command from the app (or an admitted phone) to the agent, which
// answers each with a RemoteStatus.
struct RemoteCommand {
    struct Status {
        friend bool operator==(const Status&, const Status&) = default;
    };
    // The relay address travels exactly as typed; the relay link normalises it.
    struct Enable {
        std::string relayURL;
        friend bool operator==(const Enable&, const Enable&) = default;
    };
    struct Disable {
        friend bool operator==(const Disable&, const Disable&) = default;
    };
    struct NewOffer {
        friend bool operator==(const NewOffer&, const NewOffer&) = default;
    };
    struct Unpair {
        std::string phoneID;
        friend bool operator==(const Unpair&, const Unpair&) = default;
    };
    std::variant<Status, Enable, Disable, NewOffer, Unpair> value;

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const RemoteCommand&, const RemoteCommand&) = default;
};

template <>
struct Codec<RemoteCommand> {
    static JSONValue encode(const RemoteCommand& command, const CodingStyle& style);
    static RemoteCommand decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
