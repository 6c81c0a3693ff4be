/*
 * Takes the lock in the constructor and keeps it through the open descriptor, which the destructor
 * closes to release it.
 */
#include "Model/AppLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <glib.h>

namespace lumbra {

AppLock::AppLock(const std::filesystem::path& dataFolder) {
    g_mkdir_with_parents(dataFolder.c_str(), 0700);
    auto file = dataFolder / "app.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    int result;
    do result = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) return;
    // errno is read before close, which may overwrite it.
    heldElsewhere_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
}

AppLock::~AppLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace lumbra
