#pragma once

// What this process's status (/proc/self/status) tells of it, for the benchmarks.

#include <fstream>
#include <string>

namespace lumbra::test {

// A field of /proc/self/status in its own unit (kB for sizes); 0 when missing.
inline long statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    return 0;
}

}  // namespace lumbra::test
