#pragma once

#include <glibmm/main.h>

#include "Agent/ChatHost.h"

namespace lumbra {

// The host-mode agent: owns the one chat host for the life of the process, makes sure
// only the newest agent keeps running, serves the agent socket and closes every chat
// run when the agent ends (SIGTERM, SIGINT or SIGHUP), waiting a bounded time for their
// Claude Code processes to end.
class AgentDelegate {
public:
    AgentDelegate() = default;
    AgentDelegate(const AgentDelegate&) = delete;
    AgentDelegate& operator=(const AgentDelegate&) = delete;

    // Runs the main loop until the agent is asked to end; the process's exit status.
    int run();

private:
    ChatHost host_;
    Glib::RefPtr<Glib::MainLoop> loop_;

    // False when the agent can't serve and must end.
    bool didFinishLaunching();
    void willTerminate();
};

}  // namespace lumbra
