#pragma once

#include <filesystem>

namespace lumbra {

// One Lumbra per person, also across sessions that share no message bus (two logins, a
// remote session), where the application id can't bring the running one forward: an
// exclusive lock (flock) on "app.lock" in the data folder, held for the life of the app,
// so two apps never save over each other's workspace. The system drops it however the
// process ends.
class AppLock {
public:
    // Tries once, never waits. The data folder is made (mode 0700) when missing.
    explicit AppLock(const std::filesystem::path& dataFolder);
    ~AppLock();
    AppLock(const AppLock&) = delete;
    AppLock& operator=(const AppLock&) = delete;

    // Another process holds the lock: another Lumbra of this user runs. A lock that
    // can't be taken for any other reason (a folder that can't be written) holds no one
    // back.
    bool heldElsewhere() const { return heldElsewhere_; }

    // What a second Lumbra says before it quits.
    static constexpr const char* refusal = "Lumbra is already running for this user.";

private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

}  // namespace lumbra
