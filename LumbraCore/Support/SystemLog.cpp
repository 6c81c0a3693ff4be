#include "Support/SystemLog.h"

#include <cstdio>

#include <syslog.h>

namespace lumbra::SystemLog {

void write(const char* ident, const std::string& line) {
    openlog(ident, LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace lumbra::SystemLog
