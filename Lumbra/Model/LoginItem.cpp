/*
 * Writes and checks the autostart entry through GLib's key file functions. `enable` makes the
 * folder, has `entry` build the text and writes it to the path from `file`; `isEnabled` reads that
 * same path back. Nothing is cached, so each call sees the current environment and disk.
 */
#include "Model/LoginItem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <glib.h>

#include "Support/Paths.h"

namespace lumbra::LoginItem {

namespace {

constexpr const char* group = "Desktop Entry";

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

KeyFile newKeyFile() { return {g_key_file_new(), &g_key_file_free}; }

// One argument of an Exec line: always in double quotes, with the characters that stay
// special inside them escaped, and "%" doubled so it is no field code.
std::string execArgument(const std::string& argument) {
    // The path /opt/a$b%c becomes "/opt/a\$b%%c", quotes included.
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        else if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::filesystem::path file() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative value falls back to ~/.config, as the XDG base directory rules
    // ask.
    std::filesystem::path home = config && config[0] == '/' ? config : std::filesystem::path(g_get_home_dir()) / ".config";
    return home / "autostart" / "lumbra-agent.desktop";
}

bool isEnabled() {
    auto keys = newKeyFile();
    if (!g_key_file_load_from_file(keys.get(), file().c_str(), G_KEY_FILE_NONE, nullptr)) return false;
    if (!g_key_file_has_group(keys.get(), group)) return false;
    GError* error = nullptr;
    bool hidden = g_key_file_get_boolean(keys.get(), group, "Hidden", &error);
    // A missing "Hidden" key sets an error and reads as false, so an entry without it counts as
    // enabled; the error is owned here and must be freed.
    if (error) g_error_free(error);
    return !hidden;
}

std::string entry(const std::filesystem::path& agent) {
    auto keys = newKeyFile();
    g_key_file_set_string(keys.get(), group, "Type", "Application");
    g_key_file_set_string(keys.get(), group, "Name", "Lumbra Agent");
    g_key_file_set_string(keys.get(), group, "Comment", "Keeps Lumbra's chats running while the app is closed");
    // GLib escapes backslashes again when storing a string, so the single one before a "$" is two
    // in the file; readers undo both layers.
    g_key_file_set_string(keys.get(), group, "Exec", execArgument(agent.string()).c_str());
    g_key_file_set_boolean(keys.get(), group, "NoDisplay", TRUE);
    g_key_file_set_boolean(keys.get(), group, "Terminal", FALSE);
    g_key_file_set_boolean(keys.get(), group, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys.get(), &length, nullptr);
    std::string text(data, length);
    g_free(data);
    return text;
}

void enable(const std::filesystem::path& agent) {
    if (!agent.is_absolute()) throw std::runtime_error("the agent's path " + agent.string() + " is not absolute");
    auto path = file();
    auto folder = path.parent_path();
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
        throw std::runtime_error("Could not create " + folder.string() + ": " + std::strerror(errno));
    writeFileAtomically(path, entry(agent), 0644);
}

}  // namespace lumbra::LoginItem
