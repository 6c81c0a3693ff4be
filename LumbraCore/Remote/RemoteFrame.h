#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Remote/E2ESession.h"

namespace lumbra {

// One message between a phone and the agent once their end-to-end session stands: the
// phone's admission (`pair`, `hello`), the agent's answer (`welcome`, `refused`), then
// the agent protocol itself (`request`, `event`). Each travels sealed, one frame per
// sealed text.
struct RemoteFrame {
    // Pair with the offer secret of a pairing link, under the name the phone gives itself.
    struct Pair {
        std::string secret;
        std::string name;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    // Come back as an already paired phone.
    struct Hello {
        std::string token;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    // Admitted; `token` only in answer to `pair`.
    struct Welcome {
        std::string mac;
        std::optional<std::string> token;
        friend bool operator==(const Welcome&, const Welcome&) = default;
    };
    struct Refused {
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Request {
        AgentRequest request;
        friend bool operator==(const Request&, const Request&) = default;
    };
    struct Event {
        AgentEvent event;
        friend bool operator==(const Event&, const Event&) = default;
    };

    // The reasons of `refused`, shown to the phone's user as they stand.
    static constexpr std::string_view notReady = "Not ready.";
    static constexpr std::string_view remoteOff = "Remote Control is off.";
    static constexpr std::string_view offerSpent = "This pairing code has expired or was used. Show a new one on the Mac.";
    static constexpr std::string_view notPaired = "This iPhone isn't paired with this Mac any more.";
    static constexpr std::string_view helloFirst = "Say hello first.";

    std::variant<Pair, Hello, Welcome, Refused, Request, Event> value;

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const RemoteFrame&, const RemoteFrame&) = default;

    // The sealed text of this frame, the session's send counter advanced; nothing (and
    // the session unchanged) when the frame can't be written or sealed.
    std::optional<std::string> seal(E2ESession& session) const;
    // The frame in a sealed text, the session's receive counter advanced; nothing (and
    // the session unchanged) when the text doesn't open or holds no frame, or more than
    // `maxValues` JSON values. `opened` tells the two apart. The text is opened where it
    // stands: its bytes are overwritten.
    static std::optional<RemoteFrame> openInPlace(std::span<char> sealed, E2ESession& session, bool* opened = nullptr,
                                                  std::size_t maxValues = SIZE_MAX);
    // The same, in the buffer of `sealed`, which goes once it is read.
    static std::optional<RemoteFrame> open(std::string sealed, E2ESession& session, bool* opened = nullptr,
                                           std::size_t maxValues = SIZE_MAX) {
        return openInPlace(sealed, session, opened, maxValues);
    }
    // The most values a phone's frame may hold: a request within its own bound, and the
    // two objects around it.
    static constexpr std::size_t phoneValueLimit = AgentRequest::valueLimit + 2;
};

template <>
struct Codec<RemoteFrame> {
    static JSONValue encode(const RemoteFrame& frame, const CodingStyle& style);
    static RemoteFrame decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
