#include "Support/SystemLog.h"

#include <syslog.h>
#include <unistd.h>

#include <string>

namespace lumbra::SystemLog {

void write(std::string_view line) {
    std::string text(line);
    syslog(LOG_ERR, "%s", text.c_str());
    // One write, so that lines of several threads don't interleave.
    text += '\n';
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace lumbra::SystemLog
