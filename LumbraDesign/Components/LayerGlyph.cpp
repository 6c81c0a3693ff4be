/*
 * Turns a time in seconds into a spinner's angle or a pulse's scale and opacity. The functions
 * keep no state: each folds the time into one period through phase, so equal times give equal
 * pictures.
 */
#include "Components/LayerGlyph.h"

#include <cmath>
#include <numbers>

namespace lumbra::LayerGlyph {

namespace {

constexpr double unixSecondsAt2001 = 978307200;

// fmod keeps the sign of its first argument, so a time before 2001 leaves a negative rest:
// phase(-0.25, 1) gets -0.25 and returns 0.75.
double phase(double seconds, double period) {
    double rest = std::fmod(seconds, period);
    return rest < 0 ? rest + period : rest;
}

}  // namespace

double secondsSince2001(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count() - unixSecondsAt2001;
}

double now() { return secondsSince2001(std::chrono::system_clock::now()); }

double spinnerAngle(double seconds) { return 2 * std::numbers::pi * phase(seconds, spinnerPeriod) / spinnerPeriod; }

// At 0.8 s p is 0.5 and the progress 0.75, which makes the scale 2.05 and the opacity 0.2.
double pulseProgress(double seconds) {
    double p = phase(seconds, pulsePeriod) / pulsePeriod;
    return 1 - (1 - p) * (1 - p);
}

double pulseScale(double seconds) { return 1 + 1.4 * pulseProgress(seconds); }

double pulseOpacity(double seconds) { return 0.8 * (1 - pulseProgress(seconds)); }

}  // namespace lumbra::LayerGlyph
