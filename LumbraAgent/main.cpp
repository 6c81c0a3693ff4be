#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <glibmm/init.h>
#include <syslog.h>

#include "AgentDelegate.h"
#include "Agent/MCPServer.h"

namespace {

// The element after the first "--project", or the empty text.
std::string projectArgument(const std::vector<std::string>& arguments) {
    auto option = std::find(arguments.begin(), arguments.end(), "--project");
    if (option == arguments.end() || option + 1 == arguments.end()) return {};
    return *(option + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    openlog("lumbra-agent", LOG_PID, LOG_USER);
    std::vector<std::string> arguments(argv, argv + argc);
    // MCP mode: one server per Claude Code process, beside the one host; never a host itself.
    if (std::find(arguments.begin(), arguments.end(), "--mcp") != arguments.end())
        lumbra::MCPServer::runForever(projectArgument(arguments));
    Glib::init();
    lumbra::AgentDelegate delegate;
    return delegate.run();
}
