#pragma once

// A folder that doesn't answer, as a folder on a network mount that has gone away:
// tools/hung-folder serves a real folder through FUSE at a path of the test's, and every
// call into it waits in the kernel until the test releases it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/ChildProcess.h"
#include "common/TestSupport.h"

namespace lumbra::test {

class HungFolder {
public:
    // Mounts a folder at `mountPoint` (made if missing) that holds every call from the
    // start, or only the calls of the FUSE operations `held` names (e.g. "access").
    // `scratch` keeps its real contents and its hold file, outside the mount. Fails with
    // a clear message where FUSE can't be used: a test of a hung folder can't stand
    // without one.
    HungFolder(std::filesystem::path mountPoint, const std::filesystem::path& scratch, const std::string& held = {})
        : mountPoint_(std::move(mountPoint)), source_(scratch / "source"), hold_(scratch / "hold") {
        if (int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fuse >= 0)
            ::close(fuse);
        else
            throw std::runtime_error("a hung folder needs FUSE, but /dev/fuse can't be opened: " +
                                     std::string(std::strerror(errno)) + " (install fuse3; in a container, pass /dev/fuse)");
        std::filesystem::create_directories(source_);
        std::filesystem::create_directories(mountPoint_);
        hold(held);
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{buildPath("tools/hung-folder/hung-folder").string(), source_.string(),
                                     hold_.string(), mountPoint_.string()},
            environmentWith({}), scratch / "hung-folder.log");
        // The mount shows in the mount table without a call into it, which would hang.
        if (!runUntil([&] { return mounted() || server_->waitFor(std::chrono::milliseconds(0)); }))
            throw std::runtime_error("the hung folder wasn't mounted within the wait");
        if (!mounted())
            throw std::runtime_error("hung-folder ended without mounting: " + readFile(scratch / "hung-folder.log"));
    }
    // Ends its server, so that any call still waiting in the mount fails at once, then
    // detaches the mount (in that order: unmounting looks at the mount point, which
    // would wait too).
    ~HungFolder() {
        server_->signal(SIGKILL);
        server_->waitFor(eventWait);
        std::string command = "fusermount3 -u -z '" + mountPoint_.string() + "' 2>/dev/null";
        [[maybe_unused]] int ignored = std::system(command.c_str());
    }
    HungFolder(const HungFolder&) = delete;
    HungFolder& operator=(const HungFolder&) = delete;

    // The real folder behind the mount, to fill without going through it.
    const std::filesystem::path& source() const { return source_; }
    // From now on the folder answers, the calls waiting in it included.
    void release() { std::filesystem::remove(hold_); }
    // From now on the folder holds every call again, or those of the operations `held` names.
    void hold(const std::string& held = {}) { std::ofstream(hold_) << held << '\n'; }

private:
    std::filesystem::path mountPoint_, source_, hold_;
    std::unique_ptr<ChildProcess> server_;

    bool mounted() const {
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);)
            if (line.find(" " + mountPoint_.string() + " ") != std::string::npos) return true;
        return false;
    }
    template <typename Done>
    static bool runUntil(Done done) {
        auto deadline = std::chrono::steady_clock::now() + eventWait;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

}  // namespace lumbra::test
