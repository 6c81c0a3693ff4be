#pragma once

// The animated glyphs' geometry at a moment: a spinner's quarter arc turns once a second
// about its centre; a ring grows from its resting diameter to 2.4 times it while fading
// from 80 % to nothing, every 1.6 s, fast at first (the ease-out 1 − (1 − p)²). Both take
// their phase from the wall clock (seconds since 1 January 2001), so every glyph of a
// kind on screen moves in step and a rebuilt one continues where it was.

#include <chrono>

namespace lumbra::LayerGlyph {

struct Kind {
    bool pulse = false;
    double diameter = 0;  // a pulse's resting ring diameter

    static Kind spinner() { return {}; }
    static Kind ring(double diameter) { return {true, diameter}; }
    friend bool operator==(const Kind&, const Kind&) = default;
};

inline constexpr double spinnerPeriod = 1.0;
inline constexpr double pulsePeriod = 1.6;

// Seconds since 1 January 2001 00:00:00 UTC.
double secondsSince2001(std::chrono::system_clock::time_point time);
double now();

// The spinner's rotation in radians, in [0, 2π).
double spinnerAngle(double seconds);
// The pulse's eased progress in [0, 1).
double pulseProgress(double seconds);
// The ring's scale (1 to 2.4) and opacity (0.8 to 0).
double pulseScale(double seconds);
double pulseOpacity(double seconds);

}  // namespace lumbra::LayerGlyph
