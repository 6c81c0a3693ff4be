#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <giomm/unixsocketaddress.h>

namespace lumbra {

struct AgentSocketError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the agent socket lives. The app's agent client, the chat host and the MCP
// server all take the path from here, so all three agree; it is never configured.
namespace AgentSocket {

// The folder of the workspace file: $XDG_DATA_HOME/Lumbra, by default
// ~/.local/share/Lumbra. Worked out afresh from the environment on every call.
std::filesystem::path dataFolder();

// "agent.sock" in the data folder. Creates nothing.
std::filesystem::path path();

// Creates the folder that holds `socketPath` with mode 0700 (and its missing parents),
// and tightens an existing folder of ours to 0700, so the socket inside is never
// reachable by another user, not even between listening and setting the socket's mode.
// Throws AgentSocketError when the folder can't be made private.
void preparePrivateFolder(const std::filesystem::path& socketPath);

// What keeps an agent from listening at `socketPath` that it can't mend by itself, told
// as a person reads it: a data folder that is no folder or belongs to another user, or
// a folder in the socket's place. Looks only; changes nothing.
std::optional<std::string> problem(const std::filesystem::path& socketPath);

// The address of the socket at `socketPath`. Throws AgentSocketError when the path is
// empty or longer than a Unix socket address can hold, instead of letting it be cut.
Glib::RefPtr<Gio::UnixSocketAddress> address(const std::filesystem::path& socketPath);

}  // namespace AgentSocket

}  // namespace lumbra
