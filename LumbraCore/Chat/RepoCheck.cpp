/*
 * Finds the repository a folder belongs to by climbing until a ".git" entry turns up, and makes a
 * new repository by running git in a folder.
 */
#include "Chat/RepoCheck.h"

#include <stdexcept>
#include <string>

#include <glib.h>
#include <sys/stat.h>

#include "Support/Paths.h"

namespace lumbra {

std::optional<std::filesystem::path> RepoCheck::root(const std::filesystem::path& folder) {
    std::string text = standardizedPath(std::filesystem::absolute(folder).string());
    // Otherwise "/a/b/" would be given back with its slash, and its parent would be "/a/b", the
    // same folder once more. A lone "/" is kept.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    std::filesystem::path current = text;
    while (true) {
        struct stat info {};
        if (::stat((current / ".git").c_str(), &info) == 0) return current;
        auto parent = current.parent_path();
        // Only the top folder is its own parent, so the climb ends there.
        if (parent == current) return std::nullopt;
        current = parent;
    }
}

void RepoCheck::initialize(const std::filesystem::path& folder) {
    const char* argv[] = {"/usr/bin/git", "init", "-q", nullptr};
    GError* error = nullptr;
    int status = 0;
    if (!g_spawn_sync(folder.c_str(), const_cast<char**>(argv), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                      nullptr, nullptr, nullptr, &status, &error)) {
        std::string message = error ? error->message : "git could not be started";
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
    // git can start well and still fail, which only its exit status tells.
    if (!g_spawn_check_wait_status(status, &error)) {
        std::string message = "git init failed in " + folder.string() + (error ? ": " + std::string(error->message) : "");
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
}

}  // namespace lumbra
