/*
 * Works out where the agent socket lives and checks or readies its folder, keeping no state
 * between calls. Before it binds, the host calls preparePrivateFolder and then address, which
 * throw on failure; problem makes similar checks but returns its finding as text.
 */
#include "Agent/AgentSocket.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <giomm/init.h>
#include <glib.h>

#include "Chat/Workspace.h"

namespace lumbra::AgentSocket {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& folder, int error) {
    throw AgentSocketError(what + " " + folder.string() + ": " + std::strerror(error));
}

}  // namespace

std::filesystem::path dataFolder() { return Workspace::defaultURL().parent_path(); }

std::filesystem::path path() { return dataFolder() / "agent.sock"; }

void preparePrivateFolder(const std::filesystem::path& socketPath) {
    std::filesystem::path folder = socketPath.parent_path();
    // A bare file name has no parent; the checks and the mode change then apply to the current
    // folder.
    if (folder.empty()) folder = ".";
    // This also succeeds for a folder that already exists and leaves its mode alone, hence the
    // checks and the chmod that follow.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) fail("Can't create the folder", folder, errno);
    struct stat info {};
    // lstat doesn't follow a link, so a link in the folder's place fails the next test even if it
    // leads to a folder.
    if (lstat(folder.c_str(), &info) != 0) fail("Can't read the folder", folder, errno);
    if (!S_ISDIR(info.st_mode)) fail("Can't use the folder", folder, ENOTDIR);
    if (info.st_uid != geteuid()) fail("Can't use the folder", folder, EPERM);
    if ((info.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        fail("Can't make private the folder", folder, errno);
}

std::optional<std::string> problem(const std::filesystem::path& socketPath) {
    auto folder = socketPath.parent_path();
    struct stat info {};
    // A folder that is missing is no problem, as preparePrivateFolder creates it; nor is a loose
    // mode, which it tightens.
    if (lstat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return "its data folder " + folder.string() + " is not a folder";
        if (info.st_uid != geteuid()) return "its data folder " + folder.string() + " belongs to another user";
    }
    // A file there the agent removes before it listens; a folder it can't.
    if (lstat(socketPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "its socket's place " + socketPath.string() + " is taken by a folder";
    return std::nullopt;
}

Glib::RefPtr<Gio::UnixSocketAddress> address(const std::filesystem::path& socketPath) {
    const std::string& text = socketPath.native();
    // sun_path holds the path and its terminating zero byte.
    constexpr std::size_t limit = sizeof(sockaddr_un::sun_path) - 1;
    if (text.empty()) throw AgentSocketError("The socket path is empty.");
    // The size counts bytes, not characters. On Linux sun_path has 108 bytes, so a path of 107
    // passes and one of 108 throws.
    if (text.size() > limit)
        throw AgentSocketError("The socket path " + text + " is too long: " + std::to_string(text.size()) +
                               " bytes, a Unix socket path holds at most " + std::to_string(limit) + ".");
    Gio::init();  // the wrappers need it; repeated calls are free
    return Gio::UnixSocketAddress::create(text, Gio::UnixSocketAddress::Type::PATH);
}

}  // namespace lumbra::AgentSocket
