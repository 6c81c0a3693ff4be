/*
 * Reads waits from environment variables, falling back whenever the text isn't wholly a number in
 * range.
 */
#include "Support/Settings.h"

#include <cerrno>
#include <cstdlib>

namespace lumbra {

std::chrono::milliseconds shorterWaitSetting(const char* variable, std::chrono::milliseconds fallback) {
    return waitSetting(variable, fallback, fallback);
}

std::chrono::milliseconds waitSetting(const char* variable, std::chrono::milliseconds fallback,
                                      std::chrono::milliseconds longest) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    // errno catches a number too large for long long, and `end` any trailing text: "250" gives 250
    // ms, "250ms" the fallback.
    if (errno != 0 || *end != '\0' || value < 1 || value > longest.count()) return fallback;
    return std::chrono::milliseconds(value);
}

}  // namespace lumbra
