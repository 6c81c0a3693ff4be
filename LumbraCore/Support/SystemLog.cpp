#include "Support/SystemLog.h"

#include <cstdio>

#include <syslog.h>

namespace lumbra {

void systemLog(const std::string& line) {
    syslog(LOG_ERR, "%s", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace lumbra
