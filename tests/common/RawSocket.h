#pragma once

// Plain Unix socket calls for tests and benchmarks that play a client byte by byte.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumbra::test {

// A stream socket connected to `path` (with `flags` such as SOCK_NONBLOCK); -1 when the
// connection is refused, and then `error` holds errno.
inline int connectUnix(const std::filesystem::path& path, int flags = 0, int* error = nullptr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (error) *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes all of `bytes` to a blocking socket; false when the peer closed first.
inline bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Sends `line` and a line feed, then reads one answer line from a blocking socket;
// empty when the peer closed first (answers are never empty lines).
inline std::string ask(int fd, std::string_view line) {
    if (!sendAll(fd, std::string(line) + "\n")) return {};
    std::string answer;
    char byte;
    while (::recv(fd, &byte, 1, 0) == 1) {
        if (byte == '\n') return answer;
        answer += byte;
    }
    return {};
}

}  // namespace lumbra::test
