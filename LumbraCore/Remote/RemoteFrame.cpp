/*
 * Turns frames into sealed text and back, and maps each kind of frame to its JSON case. Sealing
 * goes from frame to JSON line to sealed text, and opening runs the same path in reverse. Both
 * work on a copy of the session and assign it back only at the end, so a failure at any step
 * leaves the caller's counters where they were.
 */
#include "Remote/RemoteFrame.h"

namespace lumbra {

std::optional<std::string> RemoteFrame::seal(E2ESession& session) const {
    std::string text;
    try {
        // Encoding comes before the session is touched, so a frame that can't be written costs no
        // counter step.
        text = encodeLine(*this);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    E2ESession next = session;
    try {
        std::string sealed = next.seal(text);
        // Reached only if sealing did not throw; until here just the copy has advanced.
        session = next;
        return sealed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<RemoteFrame> RemoteFrame::openInPlace(std::span<char> sealed, E2ESession& session, bool* opened,
                                                    std::size_t maxValues) {
    if (opened) *opened = false;
    E2ESession next = session;
    std::optional<JSONValue> json;
    try {
        json = JSONValue::parse(next.openInPlace(sealed), maxValues);
    } catch (const E2ESession::Error&) {
        return std::nullopt;
    }
    // From here on the text has opened. A caller that sees `opened` true with no frame knows the
    // session fitted and the content was at fault: no JSON, too many values or no known frame.
    if (opened) *opened = true;
    if (!json) return std::nullopt;
    try {
        RemoteFrame frame = decode<RemoteFrame>(*json, socketCoding);
        // Committed only after decoding, so a text that opens but holds no frame does not advance
        // the receive counter.
        session = next;
        return frame;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

JSONValue Codec<RemoteFrame>::encode(const RemoteFrame& frame, const CodingStyle& style) {
    ObjectWriter p(style);
    return std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, RemoteFrame::Pair>) {
                return encodeCase("pair", p.set("secret", c.secret).set("name", c.name));
            } else if constexpr (std::is_same_v<Case, RemoteFrame::Hello>) {
                return encodeCase("hello", p.set("token", c.token));
            } else if constexpr (std::is_same_v<Case, RemoteFrame::Welcome>) {
                return encodeCase("welcome", p.set("mac", c.mac).set("token", c.token));
            } else if constexpr (std::is_same_v<Case, RemoteFrame::Refused>) {
                return encodeCase("refused", p.set("reason", c.reason));
            } else if constexpr (std::is_same_v<Case, RemoteFrame::Request>) {
                // The request and the event are their case's single unnamed value, written under
                // "_0"; decode reads the same key.
                return encodeCase("request", p.set("_0", c.request));
            } else {
                return encodeCase("event", p.set("_0", c.event));
            }
        },
        frame.value);
}

RemoteFrame Codec<RemoteFrame>::decode(const JSONValue& json, const CodingStyle& style) {
    auto c = readCase(json, {"pair", "hello", "welcome", "refused", "request", "event"}, style);
    const auto& p = c.payload;
    if (c.name == "pair") return {RemoteFrame::Pair{p.get<std::string>("secret"), p.get<std::string>("name")}};
    if (c.name == "hello") return {RemoteFrame::Hello{p.get<std::string>("token")}};
    if (c.name == "welcome")
        return {RemoteFrame::Welcome{p.get<std::string>("mac"), p.get<std::optional<std::string>>("token")}};
    if (c.name == "refused") return {RemoteFrame::Refused{p.get<std::string>("reason")}};
    if (c.name == "request") return {RemoteFrame::Request{p.get<AgentRequest>("_0")}};
    // Whatever name is left is read as an event, so a new case needs its own line above.
    return {RemoteFrame::Event{p.get<AgentEvent>("_0")}};
}

}  // namespace lumbra
