#pragma once

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Chat/ClaudeEvent.h"
#include "Chat/ClaudePermissionDecision.h"
#include "Chat/ClaudePermissionRequest.h"
#include "Claude/ClaudeLaunch.h"

namespace lumbra {

// One running copy of Claude Code for one chat.
//
// Lives on the main thread. Its operations are queued, in call order, on the process's
// own writer thread and never block the caller; each reports to its optional
// `Completion` on the main thread (a null error on success, else a ClaudeProcessError
// or the std::system_error of a failed write). The child's output is read on a thread
// of its own: each line is parsed there and the events reach `onEvent` on the main
// thread in output order. `onEnd` follows once, after the last event and the last
// standard-error line, when the child has exited and its output has ended.
class ClaudeProcess {
public:
    using EventHandler = std::function<void(const ClaudeEvent&)>;
    using EndHandler = std::function<void()>;
    using Completion = std::function<void(std::exception_ptr error)>;

    static constexpr std::chrono::milliseconds defaultCloseGrace{5000};
    // Standard error kept: past `stderrLimit` characters only the last `stderrKept` stay.
    static constexpr std::size_t stderrLimit = 20'000;
    static constexpr std::size_t stderrKept = 10'000;

    ClaudeProcess(ClaudeLaunch launch, EventHandler onEvent, EndHandler onEnd);
    // Does not kill the child (call `close` first); its standard input is closed once
    // the queued writes are done, and its later output is read and dropped until it ends
    // (a line being parsed meanwhile is waited for, so none is parsed after this).
    ~ClaudeProcess();
    ClaudeProcess(const ClaudeProcess&) = delete;
    ClaudeProcess& operator=(const ClaudeProcess&) = delete;

    const ClaudeLaunch& launch() const;
    // True while a launched child runs.
    bool isRunning() const;
    std::optional<pid_t> pid() const;

    // Launches the child (the session id must be a UUID) and sends the initialize
    // request; does nothing when a child was launched already. A failed launch leaves
    // the process as it was, so a later `start` tries again.
    void start(Completion done = {});
    // A user message.
    void send(std::string text, Completion done = {});
    // The control response to a permission request; an allow without input passes the
    // request's own input.
    void answer(const ClaudePermissionRequest& request, const ClaudePermissionDecision& decision, Completion done = {});
    void interrupt(Completion done = {});
    void setPermissionMode(std::string mode, Completion done = {});
    // Closes standard input after the queued writes; a child still running `closeGrace`
    // after this call is sent SIGTERM, and SIGKILL when it is still there another
    // `closeGrace` later. Later writes fail with `notRunning`.
    void close();
    // Sends the child SIGTERM now, and SIGKILL when it is still there `closeGrace` later.
    void terminate();
    // How long `close` waits before the SIGTERM, and the SIGTERM before the SIGKILL;
    // tests shorten it.
    void setCloseGrace(std::chrono::milliseconds grace);

    // Waits until every child that processes of this program started has ended and its
    // output has been read (closed ones included, whose objects are gone), at most
    // `timeout`; whether they all have. The program's end waits by itself, at most
    // `endingWait(defaultCloseGrace)`, for the threads of processes already destroyed;
    // the child of a process still alive then is killed first, and its threads end.
    static bool waitForAllChildren(std::chrono::milliseconds timeout);
    // How long children closed with `grace` may take to end: SIGTERM a grace after the
    // close, SIGKILL a grace later, and a second for the rest.
    static std::chrono::milliseconds endingWait(std::chrono::milliseconds grace);

    // Runs `parse` (the parse of one output line) on the reader's thread.
    using ParseWrapper = void (*)(const std::function<void()>& parse);
    // For tests: every later parse of an output line runs inside `wrapper` (nullptr for
    // none), on the reader's thread, while the owner's end and the program's end wait.
    static void setParseWrapperForTesting(ParseWrapper wrapper);

    // The child's standard error so far (the last lines of it, see `stderrLimit`).
    const std::string& stderrText() const;
    // Hands the output read so far to the handlers now rather than on a later turn of
    // the main loop; a handler may destroy this process.
    void deliverPending();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace lumbra
