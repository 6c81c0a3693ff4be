#pragma once

#include <filesystem>
#include <string>

namespace lumbra {

// The agent as a login item: an XDG autostart entry, so the session starts the agent at
// login and chats keep running without the app.
namespace LoginItem {

// "$XDG_CONFIG_HOME/autostart/lumbra-agent.desktop" (config home ~/.config by
// default), worked out afresh from the environment.
std::filesystem::path file();

// Whether the entry exists as a desktop entry that is not hidden.
bool isEnabled();

// The entry's text: an application started by its absolute path, quoted for the Exec key.
std::string entry(const std::filesystem::path& agent);

// Writes the entry atomically, making the folder. Throws std::runtime_error.
void enable(const std::filesystem::path& agent);

}  // namespace LoginItem

}  // namespace lumbra
