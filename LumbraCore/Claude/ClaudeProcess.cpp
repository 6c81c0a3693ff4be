#include "Claude/ClaudeProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <variant>
#include <vector>

#include "Claude/ClaudeLocator.h"
#include "Claude/ClaudeProcessError.h"
#include "Claude/LineReader.h"
#include "Support/Characters.h"
#include "Support/MainThread.h"
#include "Support/Subprocess.h"
#include "Support/SystemLog.h"
#include "Support/ThreadCensus.h"
#include "Support/UUID.h"
#include "Support/WriteBatch.h"

namespace lumbra {

namespace {

// How long output may stay open after the child's exit (a grandchild holding the
// pipe) before the stream ends anyway.
constexpr std::chrono::seconds drainAfterExit{2};
constexpr std::size_t traceLimit = 300;
// Output handed to the main loop per turn: the rest waits for the next turn, so sockets
// and other chats go on meanwhile.
constexpr std::size_t deliveriesPerTurn = 256;
// Output waiting for the main loop beyond which the child's pipes are not read until it
// has caught up: a child writing flat out waits for us rather than filling our memory.
constexpr std::size_t deliveriesWaiting = 8192;
// The longest standard-error line kept; its text only ever shows in a short notice.
constexpr std::size_t errorLineLimit = std::size_t{1} << 20;

// The children of this program's processes whose output is still read, for the program's
// end. Never destroyed, so that a reader ending while the statics are destroyed finds it.
struct Children {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t reading = 0;

    void count(int change) {
        std::lock_guard guard(lock);
        reading = static_cast<std::size_t>(static_cast<long>(reading) + change);
        changed.notify_all();
    }
};

Children& children() {
    static auto* shared = new Children();
    return *shared;
}

std::atomic<ClaudeProcess::ParseWrapper> parseWrapper{nullptr};

bool tracing() {
    static const bool on = [] {
        const char* value = std::getenv("LUMBRA_TRACE");
        return value && std::string_view(value) == "1";
    }();
    return on;
}

// One write of a whole trace line, so lines from different threads never interleave.
void trace(std::string_view marker, const std::string& line) {
    if (!tracing()) return;
    std::string out(marker);
    out += characters::prefix(line, traceLimit);
    out += '\n';
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, out.data(), out.size());
}

void prepareProgram() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A write to a child that has gone must fail with EPIPE, not end the program.
        ::signal(SIGPIPE, SIG_IGN);
        // The parser's statics are built by a first parse (the JSON library's choice of
        // code for this processor among them): built before the end step is installed,
        // they are destroyed only after it has run. A reader that parses is either ended
        // by then or, its owner gone, past its last parse (see `parsing`).
        ClaudeEvent::parse(R"({"type":"keep_alive"})");
        ThreadCensus::prepareProgram(ClaudeProcess::endingWait(ClaudeProcess::defaultCloseGrace));
    });
}

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct ClaudeProcess::Core : std::enable_shared_from_this<Core> {
    struct StderrLine {
        std::string text;
    };
    struct End {};
    using Delivery = std::variant<ClaudeEvent, StderrLine, End>;

    const ClaudeLaunch launch;

    // Main thread only.
    EventHandler onEvent;
    EndHandler onEnd;
    std::string errorText;
    std::size_t errorCount = 0;  // glyphs in errorText

    // Shared with the other threads.
    std::atomic<bool> launched{false}, exited{false};
    std::atomic<pid_t> pid{-1};

    // The writer thread's queue.
    std::mutex jobsLock;
    std::condition_variable jobsReady;
    std::deque<std::function<void()>> jobs;
    // Also read by the reader thread, which outlives the owner until the child ends: set
    // under `parsing` as well. Set too when the program ends while the owner lives.
    std::atomic<bool> ownerGone{false};
    // The writer, and the reader while a child runs.
    std::shared_ptr<ThreadCensus::Crew> crew;
    // Held while a line of output is parsed: the owner's end waits for the line in hand,
    // so that none reaches the parser (or the trace, or the system log) after it. The
    // reader takes no other lock, and waits for nothing, while it holds this one.
    std::mutex parsing;

    // Writer thread only.
    int input = -1;
    long nextRequest = 0;

    // Output handed to the main thread, in order.
    std::mutex deliveriesLock;
    std::deque<Delivery> deliveries;
    bool drainPosted = false;

    // The reader waits for the main loop to take its output.
    bool readerWaiting = false;

    // When the child is to be sent SIGTERM; the reader thread watches it.
    std::mutex deadlineLock;
    std::optional<std::chrono::steady_clock::time_point> terminateAt;
    std::chrono::milliseconds closeGrace = defaultCloseGrace;
    // The program ends: the child is killed at once, as it would be a moment later.
    bool endNow = false;
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    explicit Core(ClaudeLaunch l) : launch(std::move(l)) {}
    ~Core() {
        closeFD(input);
        closeFD(wake);
    }

    // --- writer thread ---

    void runJobs() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock guard(jobsLock);
                jobsReady.wait(guard, [&] { return !jobs.empty() || ownerGone; });
                if (jobs.empty()) break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        // The owner is gone: the child reads the end of its input, nothing more.
        closeFD(input);
    }

    void enqueue(std::function<void()> work, Completion done) {
        std::lock_guard guard(jobsLock);
        jobs.push_back([work = std::move(work), done = std::move(done)] {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            if (done) runOnMain([done, error] { done(error); });
        });
        jobsReady.notify_one();
    }

    void write(const JSONValue& value) {
        if (input < 0) throw ClaudeProcessError::notRunning();
        // Throws for a value JSON can't carry: the write fails rather than send "null".
        std::string line = value.compact();
        trace(">> ", line);
        line += '\n';
        std::string_view rest = line;
        while (!rest.empty()) {
            ssize_t written = ::write(input, rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "Couldn't write to Claude Code");
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void sendRequest(JSONValue request) {
        ++nextRequest;
        write(JSONValue::object({{"type", "control_request"},
                                 {"request_id", "lumbra-" + std::to_string(nextRequest)},
                                 {"request", std::move(request)}}));
    }

    void launchChild() {
        if (launched) return;
        // The id becomes an argument and, in Claude Code, a file name.
        if (!UUID::isValid(launch.sessionID))
            throw ClaudeProcessError::couldNotStart("The chat's session id \"" + launch.sessionID + "\" isn't valid.");
        Subprocess::Options options;
        options.program = launch.executable.string();
        options.arguments = launch.arguments();
        options.directory = launch.directory;
        options.environment = ClaudeLocator::environment();
        options.input = options.output = options.error = Subprocess::Stream::pipe;
        // Ending the child ends what it started too, and nothing outlives the agent.
        options.newProcessGroup = true;
        options.dieWithParent = true;
        std::unique_ptr<Subprocess> child;
        try {
            child = std::make_unique<Subprocess>(options);
        } catch (const std::system_error& error) {
            throw ClaudeProcessError::couldNotStart(error.what());
        }
        input = child->takeInput();
        pid = child->pid();
        launched = true;
        children().count(+1);
        try {
            ThreadCensus::start(crew, [core = shared_from_this(), child = std::shared_ptr<Subprocess>(std::move(child))] {
                core->read(*child);
            });
        } catch (...) {
            children().count(-1);
            throw;
        }
        sendRequest(JSONValue::object({{"subtype", "initialize"}}));
    }

    // --- reader thread ---

    // Hands what one read produced to the main thread in one go.
    void deliver(std::vector<Delivery>& batch) {
        if (batch.empty()) return;
        // Nobody takes output once the owner is gone: the reader hands nothing to the main
        // loop, which may no longer run (the program ending), and never waits for it.
        if (ownerGone) {
            batch.clear();
            return;
        }
        {
            std::lock_guard guard(deliveriesLock);
            for (auto& delivery : batch) deliveries.push_back(std::move(delivery));
            batch.clear();
            if (drainPosted) return;
            drainPosted = true;
        }
        runOnMain([weak = weak_from_this()] {
            if (auto core = weak.lock()) core->drain();
        });
    }

    void read(Subprocess& child) {
        std::vector<Delivery> gathered;
        // Once the owner is gone the child's output is read and dropped, until the child
        // ends, without touching anything the program's end destroys.
        LineReader output(
            [this, &gathered](std::string line) {
                std::lock_guard guard(parsing);
                if (ownerGone) return;
                auto parse = [&] {
                    trace("<< ", line);
                    if (auto event = ClaudeEvent::parse(line)) gathered.emplace_back(std::move(*event));
                };
                if (auto wrapper = parseWrapper.load()) {
                    wrapper(parse);
                } else {
                    parse();
                }
            },
            LineReader::defaultMaxLine,
            [this] {
                std::lock_guard guard(parsing);
                if (ownerGone) return;
                SystemLog::write("Lumbra agent: dropped a line of Claude Code's output longer than " +
                                 std::to_string(LineReader::defaultMaxLine >> 20) + " MiB.");
            });
        LineReader error(
            [this, &gathered](std::string line) {
                if (!ownerGone) gathered.emplace_back(StderrLine{std::move(line)});
            },
            errorLineLimit);
        int fds[2] = {child.takeOutput(), child.takeError()};
        LineReader* readers[2] = {&output, &error};
        // SIGTERM at the deadline; SIGKILL for a child still there a grace period later.
        int nextSignal = SIGTERM;
        std::optional<std::chrono::steady_clock::time_point> killAt;
        std::optional<std::chrono::steady_clock::time_point> exitedAt;

        while (true) {
            auto now = std::chrono::steady_clock::now();
            bool full = false;
            {
                std::lock_guard guard(deliveriesLock);
                full = !ownerGone && deliveries.size() >= deliveriesWaiting;
                readerWaiting = full;
            }
            if (!exitedAt && child.poll()) exitedAt = now;
            // Output still waiting to be read is no grandchild holding the pipe.
            if (exitedAt && full) exitedAt = now;
            if (exitedAt && ((fds[0] < 0 && fds[1] < 0) || now >= *exitedAt + drainAfterExit)) break;

            std::optional<std::chrono::steady_clock::time_point> wakeAt;
            if (exitedAt) wakeAt = *exitedAt + drainAfterExit;
            if (!exitedAt && nextSignal != 0) {
                std::lock_guard guard(deadlineLock);
                if (endNow) {
                    child.signal(SIGKILL);
                    nextSignal = 0;
                }
            }
            if (!exitedAt && nextSignal == SIGTERM) {
                std::lock_guard guard(deadlineLock);
                if (terminateAt && now >= *terminateAt) {
                    child.signal(SIGTERM);
                    nextSignal = SIGKILL;
                    killAt = now + closeGrace;
                } else if (terminateAt) {
                    wakeAt = terminateAt;
                }
            }
            if (!exitedAt && nextSignal == SIGKILL) {
                if (now >= *killAt) {
                    child.signal(SIGKILL);
                    nextSignal = 0;
                } else {
                    wakeAt = killAt;
                }
            }

            std::array<pollfd, 4> entries{};
            nfds_t count = 0;
            int slot[2] = {-1, -1};
            for (int i = 0; i < 2 && !full; ++i)
                if (fds[i] >= 0) {
                    slot[i] = static_cast<int>(count);
                    entries[count++] = {fds[i], POLLIN, 0};
                }
            if (!exitedAt && child.pidFD() >= 0) entries[count++] = {child.pidFD(), POLLIN, 0};
            if (wake >= 0) entries[count++] = {wake, POLLIN, 0};
            int timeout = -1;
            if (wakeAt)
                timeout = static_cast<int>(std::max<long>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count()));
            // Without a pidfd the exit is noticed by polling.
            if (child.pidFD() < 0 && !exitedAt && (timeout < 0 || timeout > 50)) timeout = 50;
            if (::poll(entries.data(), count, timeout) < 0 && errno != EINTR) break;

            if (wake >= 0) {
                eventfd_t ignored;
                eventfd_read(wake, &ignored);
            }
            for (int i = 0; i < 2; ++i) {
                if (slot[i] < 0 || entries[static_cast<std::size_t>(slot[i])].revents == 0) continue;
                std::array<char, 65536> chunk;
                ssize_t got = ::read(fds[i], chunk.data(), chunk.size());
                if (got > 0) {
                    readers[i]->feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    readers[i]->feed({});
                    closeFD(fds[i]);
                }
            }
            deliver(gathered);
        }
        // Whatever is left unfinished in an output still open is a last line too.
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            readers[i]->feed({});
            closeFD(fds[i]);
        }
        exited = true;
        children().count(-1);
        gathered.emplace_back(End{});
        deliver(gathered);
    }

    // --- the thread that ends the program, while the owner lives ---

    // Leaves the threads nothing to do but end: no line is parsed or handed on after this,
    // the writer ends once its queue is done, and the child is killed.
    void endWithProgram() {
        markOwnerGone();
        {
            std::lock_guard guard(deadlineLock);
            endNow = true;
        }
        if (wake >= 0) eventfd_write(wake, 1);
    }

    // Waits for the line being parsed, if any.
    void markOwnerGone() {
        {
            std::lock_guard parsingGuard(parsing);
            std::lock_guard jobsGuard(jobsLock);
            ownerGone = true;
        }
        jobsReady.notify_one();
        // A reader waiting for the main loop to catch up reads on (and drops what it reads).
        if (wake >= 0) eventfd_write(wake, 1);
    }

    // --- main thread ---

    // Hands on a turn's worth of output (all of it with `everything`), in order.
    void drain(bool everything = false) {
        std::deque<Delivery> batch;
        bool more = false;
        {
            std::lock_guard guard(deliveriesLock);
            if (everything || deliveries.size() <= deliveriesPerTurn) {
                batch.swap(deliveries);
            } else {
                auto cut = deliveries.begin() + static_cast<std::ptrdiff_t>(deliveriesPerTurn);
                batch.assign(std::make_move_iterator(deliveries.begin()), std::make_move_iterator(cut));
                deliveries.erase(deliveries.begin(), cut);
                more = true;
            }
            drainPosted = more;
            if (readerWaiting && deliveries.size() < deliveriesWaiting / 2) {
                readerWaiting = false;
                if (wake >= 0) eventfd_write(wake, 1);
            }
        }
        if (more)
            runOnMain([weak = weak_from_this()] {
                if (auto core = weak.lock()) core->drain();
            });
        // A handler may destroy the owner (which clears the handlers): each is copied
        // before it runs, and the rest of the batch goes nowhere once they are cleared.
        auto keepAlive = shared_from_this();
        // What the batch's events make clients receive leaves in one write per client.
        WriteBatch writes;
        for (auto& delivery : batch) {
            if (auto* event = std::get_if<ClaudeEvent>(&delivery)) {
                if (auto handler = onEvent) handler(*event);
            } else if (auto* line = std::get_if<StderrLine>(&delivery)) {
                appendError(line->text);
            } else if (auto handler = onEnd) {
                onEvent = nullptr;
                onEnd = nullptr;
                handler();
            }
        }
    }

    void appendError(const std::string& line) {
        std::string piece = line + '\n';
        errorText += piece;
        // A line feed always ends a character, so the count adds up line by line.
        errorCount += characters::count(piece);
        if (errorCount > stderrLimit) {
            errorText = std::string(characters::suffix(errorText, stderrKept));
            errorCount = characters::count(errorText);
        }
    }
};

ClaudeProcess::ClaudeProcess(ClaudeLaunch launch, EventHandler onEvent, EndHandler onEnd)
    : core_(std::make_shared<Core>(std::move(launch))) {
    prepareProgram();
    core_->onEvent = std::move(onEvent);
    core_->onEnd = std::move(onEnd);
    core_->crew = ThreadCensus::crew([weak = std::weak_ptr(core_)] {
        if (auto core = weak.lock()) core->endWithProgram();
    });
    ThreadCensus::start(core_->crew, [core = core_] { core->runJobs(); });
}

ClaudeProcess::~ClaudeProcess() {
    core_->onEvent = nullptr;
    core_->onEnd = nullptr;
    core_->markOwnerGone();
    core_->crew->release();
}

const ClaudeLaunch& ClaudeProcess::launch() const { return core_->launch; }
bool ClaudeProcess::isRunning() const { return core_->launched && !core_->exited; }
std::optional<pid_t> ClaudeProcess::pid() const {
    if (!core_->launched) return std::nullopt;
    return core_->pid.load();
}
const std::string& ClaudeProcess::stderrText() const { return core_->errorText; }

void ClaudeProcess::deliverPending() {
    // A handler may destroy this object: only the core is used from here on.
    auto core = core_;
    core->drain(true);
}

void ClaudeProcess::start(Completion done) {
    core_->enqueue([core = core_.get()] { core->launchChild(); }, std::move(done));
}

void ClaudeProcess::send(std::string text, Completion done) {
    core_->enqueue(
        [core = core_.get(), text = std::move(text)] {
            core->write(JSONValue::object(
                {{"type", "user"}, {"message", JSONValue::object({{"role", "user"}, {"content", text}})}}));
        },
        std::move(done));
}

void ClaudeProcess::answer(const ClaudePermissionRequest& request, const ClaudePermissionDecision& decision,
                           Completion done) {
    JSONValue response;
    if (auto* allow = decision.as<ClaudePermissionDecision::Allow>()) {
        response = JSONValue::object({{"behavior", "allow"}, {"updatedInput", allow->input.value_or(request.input)}});
    } else {
        auto& deny = *decision.as<ClaudePermissionDecision::Deny>();
        response = JSONValue::object({{"behavior", "deny"}, {"message", deny.message}, {"interrupt", deny.interrupt}});
    }
    JSONValue line = JSONValue::object(
        {{"type", "control_response"},
         {"response", JSONValue::object(
                          {{"subtype", "success"}, {"request_id", request.requestID}, {"response", std::move(response)}})}});
    core_->enqueue([core = core_.get(), line = std::move(line)] { core->write(line); }, std::move(done));
}

void ClaudeProcess::interrupt(Completion done) {
    core_->enqueue([core = core_.get()] { core->sendRequest(JSONValue::object({{"subtype", "interrupt"}})); },
                   std::move(done));
}

void ClaudeProcess::setPermissionMode(std::string mode, Completion done) {
    core_->enqueue(
        [core = core_.get(), mode = std::move(mode)] {
            core->sendRequest(JSONValue::object({{"subtype", "set_permission_mode"}, {"mode", mode}}));
        },
        std::move(done));
}

void ClaudeProcess::close() {
    {
        // Armed now, not when the writer gets to it: a write stuck on a child that no
        // longer reads must not keep the child alive.
        std::lock_guard guard(core_->deadlineLock);
        if (!core_->terminateAt) core_->terminateAt = std::chrono::steady_clock::now() + core_->closeGrace;
    }
    if (core_->wake >= 0) eventfd_write(core_->wake, 1);
    core_->enqueue([core = core_.get()] { closeFD(core->input); }, {});
}

void ClaudeProcess::terminate() {
    {
        std::lock_guard guard(core_->deadlineLock);
        core_->terminateAt = std::chrono::steady_clock::now();
    }
    if (core_->wake >= 0) eventfd_write(core_->wake, 1);
}

bool ClaudeProcess::waitForAllChildren(std::chrono::milliseconds timeout) {
    auto& all = children();
    std::unique_lock guard(all.lock);
    return all.changed.wait_for(guard, timeout, [&] { return all.reading == 0; });
}

void ClaudeProcess::setParseWrapperForTesting(ParseWrapper wrapper) { parseWrapper = wrapper; }

std::chrono::milliseconds ClaudeProcess::endingWait(std::chrono::milliseconds grace) {
    return grace * 2 + std::chrono::seconds(1);
}

void ClaudeProcess::setCloseGrace(std::chrono::milliseconds grace) {
    std::lock_guard guard(core_->deadlineLock);
    core_->closeGrace = grace;
}

}  // namespace lumbra
