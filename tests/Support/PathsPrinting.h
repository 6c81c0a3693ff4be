#pragma once

// Lets GoogleTest name what was found beneath a folder when an expectation fails,
// instead of showing the enum's bytes.

#include <ostream>

#include "Support/Paths.h"

namespace lumbra {
inline void PrintTo(FoundBeneath found, std::ostream* out) {
    switch (found) {
    case FoundBeneath::file: *out << "file"; return;
    case FoundBeneath::folder: *out << "folder"; return;
    case FoundBeneath::other: *out << "other"; return;
    case FoundBeneath::nothing: *out << "nothing"; return;
    }
    *out << "FoundBeneath(" << int(found) << ")";
}
}  // namespace lumbra
