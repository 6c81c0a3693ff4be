#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "Agent/QueueLimits.h"

typedef struct _SoupWebsocketConnection SoupWebsocketConnection;
typedef struct _GByteArray GByteArray;

namespace lumbra {

// One web-socket connection to the relay service (libsoup), for the relay link and the
// phone-side client. Runs on the main loop. Texts wait in a queue of its own and go to
// the web socket in order, one at a time: the next once the library has written the one
// before and its stream takes bytes. What waits for a relay that stopped reading, the
// text the library holds included (also over TLS, which takes a long text a record at a
// time), is counted here and bounded by QueueLimits. Past the bounds the connection ends
// as if the relay had gone.
// Once the owner closes or destroys it, no handler runs any more, so a completion of a
// replaced connection never reaches its old owner.
class RelaySocket {
public:
    // How a connection ended.
    struct End {
        std::string description;  // the failure in the words of the platform
        unsigned short closeCode = 0;  // the close code the other end sent; 0 for none
        unsigned httpStatus = 0;  // the HTTP status of a refused opening; 0 when none came
        bool opened = false;  // whether the web socket was ever open
    };
    // A text message, owned: the library's own bytes, handed over once it let go of them,
    // followed by `padding` zero bytes so that a reader may take it where it stands.
    class Text {
    public:
        static constexpr std::size_t padding = 64;

        explicit Text(GByteArray* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
        ~Text();
        Text(Text&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
        Text& operator=(Text&&) = delete;
        Text(const Text&) = delete;

        std::string_view view() const;
        std::span<char> bytes();
        // Lets go of the bytes; `view` is empty afterwards.
        void release();

    private:
        GByteArray* bytes_;
        std::size_t size_;
    };

    struct Handlers {
        std::function<void()> onOpen;
        // Each text in arrival order, before the end.
        std::function<void(Text)> onText;
        // Raw-bytes messages carry nothing of the relay protocol.
        std::function<void()> onBinary;
        // Once, when the opening fails or the open socket closes or fails.
        std::function<void(const End&)> onEnd;
    };

    // A text between a phone and the relay is bounded like a line on the agent socket:
    // each side's incoming messages by default.
    static constexpr std::size_t maxMessageBytes = 64u << 20;

    // Tests name a PEM file here: a relay whose certificate it verifies is trusted too.
    static constexpr const char* testAuthorityVariable = "LUMBRA_TEST_RELAY_CA";

    // How the connection ends when the relay takes nothing for too long, and when the
    // budget of all queues closes it.
    static constexpr const char* stoppedReading = "The relay stopped taking what was sent to it.";
    static constexpr const char* overBudget = "Too much was waiting to be sent to the relay.";

    // Starts connecting to `url` (ws or wss) with "Authorization: Bearer `bearer`" when
    // given; the opening times out after 60 seconds. A `url` that can't be used still
    // gives a socket, which ends on a later turn of the loop. A message longer than
    // `maxIncomingBytes` ends the connection.
    RelaySocket(const std::string& url, const std::optional<std::string>& bearer, Handlers handlers,
                QueueLimits limits = {}, std::size_t maxIncomingBytes = maxMessageBytes);
    // Closes with 1001 (going away) if not closed already; no handler runs afterwards.
    ~RelaySocket();
    RelaySocket(const RelaySocket&) = delete;
    RelaySocket& operator=(const RelaySocket&) = delete;

    // Lost when the socket has ended or is closed, or when `text` is not UTF-8. A text
    // that finds the relay stopped past the bounds ends the connection instead: its
    // onEnd comes on a later turn of the loop.
    void send(std::string text);
    // Closes with `code` and no reason; no handler runs afterwards.
    void close(unsigned short code);
    bool isOpen() const;
    // The memory the texts not yet written hold, here and in the library.
    std::size_t queuedBytes() const;

    // Closes `connection` with `code` if it is open and lets go of one reference once
    // its closing handshake is over, so the close reaches the other end.
    static void release(SoupWebsocketConnection* connection, unsigned short code);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace lumbra
