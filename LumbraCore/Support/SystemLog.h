#pragma once

#include <string>

namespace lumbra {

// One plain line to the system log (the journal) and to standard error; never a
// format string. Callers add their program's prefix ("Lumbra: ", "Lumbra agent: ").
void systemLog(const std::string& line);

}  // namespace lumbra
