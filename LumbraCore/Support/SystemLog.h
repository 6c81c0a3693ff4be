#pragma once

#include <string>

namespace lumbra {

// Failures of the programs' life cycle (registering, launching, listening) that nobody
// is shown: one plain line to the system log and to standard error.
namespace SystemLog {

// The programs' names in the log.
inline constexpr const char* app = "lumbra";
inline constexpr const char* agent = "lumbra-agent";

// `ident` names the program (one of the two above; the log keeps the pointer). `line`
// is written as it stands, never as a format.
void write(const char* ident, const std::string& line);

}  // namespace SystemLog

}  // namespace lumbra
