#pragma once

#include <chrono>

namespace lumbra {

// A wait read from the environment variable `variable` in milliseconds, for tests that
// must not sit out the real one: a whole number from 1 to `fallback`; anything else, or
// nothing, gives `fallback`.
std::chrono::milliseconds shorterWaitSetting(const char* variable, std::chrono::milliseconds fallback);
// The same, with any whole number from 1 to `longest` taken.
std::chrono::milliseconds waitSetting(const char* variable, std::chrono::milliseconds fallback,
                                      std::chrono::milliseconds longest);

}  // namespace lumbra
