/*
 * Builds the argument list in a fixed order: the constant flags and the session first, then
 * whichever optional flags the launch's fields ask for.
 */
#include "Claude/ClaudeLaunch.h"

namespace lumbra {

std::vector<std::string> ClaudeLaunch::arguments() const {
    std::vector<std::string> out = {"-p",
                                    "--input-format", "stream-json",
                                    "--output-format", "stream-json",
                                    "--verbose",
                                    "--permission-prompt-tool", "stdio",
                                    "--permission-mode", permissionMode,
                                    resume ? "--resume" : "--session-id", sessionID};
    if (partialMessages) out.push_back("--include-partial-messages");
    if (appendSystemPrompt) {
        out.push_back("--append-system-prompt");
        out.push_back(*appendSystemPrompt);
    }
    // One flag is followed by all the configs, so two of them add three arguments; an empty list
    // adds not even the flag.
    if (!mcpConfigs.empty()) {
        out.push_back("--mcp-config");
        out.insert(out.end(), mcpConfigs.begin(), mcpConfigs.end());
    }
    return out;
}

}  // namespace lumbra
