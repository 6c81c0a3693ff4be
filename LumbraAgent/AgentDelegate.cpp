#include "AgentDelegate.h"

#include <csignal>
#include <string>

#include <glib-unix.h>
#include <glibmm/main.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "AgentInstance.h"
#include "Agent/AgentSocket.h"
#include "Claude/ClaudeProcess.h"
#include "Support/SystemLog.h"

namespace lumbra {

namespace {

// This program's own absolute path; absent when the system can't tell.
std::optional<std::string> ownExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path.string();
}

// Every client and every chat's files take a descriptor: the agent may use all the
// system grants it.
void raiseFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The grace a chat's Claude Code gets to end when asked: LUMBRA_AGENT_GRACE_MS (whole
// milliseconds, 1 to 5000) shortens it for tests.
std::chrono::milliseconds configuredGrace() {
    const char* text = std::getenv("LUMBRA_AGENT_GRACE_MS");
    if (!text || !*text) return ClaudeProcess::defaultCloseGrace;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > ClaudeProcess::defaultCloseGrace.count())
        return ClaudeProcess::defaultCloseGrace;
    return std::chrono::milliseconds(value);
}

}  // namespace

int AgentDelegate::run() {
    loop_ = Glib::MainLoop::create();
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Glib::MainLoop*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit, loop_.get());
    if (!didFinishLaunching()) {
        willTerminate();
        return 1;
    }
    loop_->run();
    willTerminate();
    return 0;
}

bool AgentDelegate::didFinishLaunching() {
    raiseFileLimit();
    auto socket = AgentSocket::path();
    host_.mcpExecutable = ownExecutable();
    host_.closeGrace = configuredGrace();
    // A newer host took the socket (its request to end us may have come before we
    // listened): it serves now, so this one ends.
    host_.onSocketTaken = [this, socket] {
        if (AgentInstance::otherHost(socket)) loop_->quit();
    };
    try {
        AgentSocket::preparePrivateFolder(socket);
    } catch (const std::exception& error) {
        SystemLog::write("Lumbra agent: can't listen on " + socket.string() + ": " + error.what());
        return false;
    }
    // Hosts started together take turns from here until each has recorded itself, so
    // each one asks the one before it to end and exactly one is left.
    AgentInstance::StartLock lock(socket);
    AgentInstance::stopOlder(socket);
    try {
        host_.start(socket, true);
    } catch (const std::exception& error) {
        SystemLog::write("Lumbra agent: can't listen on " + socket.string() + ": " + error.what());
        return false;
    }
    try {
        AgentInstance::record(socket);
    } catch (const std::exception& error) {
        // Still serving: only the next agent won't find this one to stop.
        SystemLog::write("Lumbra agent: can't record the agent's process id: " + std::string(error.what()));
    }
    return true;
}

void AgentDelegate::willTerminate() {
    host_.stopAll();
    // Each chat's Claude Code is asked to end and, past the grace, made to: wait for that
    // and for the reading of its output (bounded), so none outlives the agent; what is
    // left then dies with the process. The threads of the chats' processes, gone with the
    // host, are waited for at the program's end.
    ClaudeProcess::waitForAllChildren(ClaudeProcess::endingWait(host_.closeGrace));
    AgentInstance::forget(AgentSocket::path());
}

}  // namespace lumbra
