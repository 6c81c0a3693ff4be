#include "AgentDelegate.h"

#include <csignal>
#include <string>

#include <glib-unix.h>
#include <glibmm/main.h>
#include <unistd.h>

#include "AgentInstance.h"
#include "Agent/AgentSocket.h"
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

}  // namespace

int AgentDelegate::run() {
    auto loop = Glib::MainLoop::create();
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Glib::MainLoop*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit, loop.get());
    if (!didFinishLaunching()) {
        willTerminate();
        return 1;
    }
    loop->run();
    willTerminate();
    return 0;
}

bool AgentDelegate::didFinishLaunching() {
    auto socket = AgentSocket::path();
    AgentInstance::stopOlder(socket);
    host_.mcpExecutable = ownExecutable();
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
    AgentInstance::forget(AgentSocket::path());
}

}  // namespace lumbra
