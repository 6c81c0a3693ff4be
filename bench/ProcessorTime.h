#pragma once

// The processor time a child process has used so far, all its threads counted.

#include <unistd.h>

#include <sstream>
#include <string>

#include "common/TestSupport.h"

namespace lumbra::bench {

// User and system time of all the process's threads so far, those that have ended
// included (the kernel's sum in /proc/PID/stat).
inline double processorMilliseconds(pid_t pid) {
    std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 (utime, stime) counted from the state, field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace lumbra::bench
