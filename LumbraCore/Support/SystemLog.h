#pragma once

#include <string_view>

namespace lumbra::SystemLog {

// One plain line to the system log (under the program's name, or the ident its entry
// point opened the log with) and to standard error; never a format string.
void write(std::string_view line);

}  // namespace lumbra::SystemLog
