#pragma once

// Figures of a running process from /proc, for tests and benchmarks of memory and wakeups.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lumbra::test {

// A field of /proc/PID/status (kB for the memory fields, else a plain count), summed over
// the process's threads when `threads` is set; -1 when the process is gone.
inline long procStatus(pid_t pid, const std::string& field, bool threads = false) {
    long total = -1;
    auto add = [&](const std::filesystem::path& file) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(field + ":", 0) == 0) total = std::max(total, 0L) + std::stol(line.substr(field.size() + 1));
    };
    auto proc = std::filesystem::path("/proc") / std::to_string(pid);
    if (!threads) {
        add(proc / "status");
    } else {
        std::error_code error;
        for (std::filesystem::directory_iterator it(proc / "task", error), end; !error && it != end; it.increment(error))
            add(it->path() / "status");
    }
    return total;
}

}  // namespace lumbra::test
