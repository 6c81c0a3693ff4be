#pragma once

// The animation tokens: four springs and three timed curves. Springs run as libadwaita
// spring animations; curves as timed animations eased by the token's cubic Bézier.
// Both stand still (jump to their end) when the desktop turns animations off.

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
}

namespace lumbra {

class MotionAnimation;

struct Motion {
    enum class Kind { spring, easeOut, easeInOut };

    Kind kind;
    double duration;            // seconds: a spring's response (its undamped period), a curve's length
    double dampingFraction = 1;  // springs: 1 is critical damping
    bool repeatsForever = false;  // curves: each cycle starts again from the beginning

    // A spring's stiffness for a mass of 1: (2π / response)².
    double stiffness() const;
    // A curve's eased progress for a linear progress p in [0, 1]; a spring answers p.
    double ease(double p) const;

    // Animates from `from` to `to` on `widget`'s frame clock, calling `onValue` with
    // each value. The animation lives as long as the returned handle.
    std::unique_ptr<MotionAnimation> animate(Gtk::Widget& widget, double from, double to,
                                             std::function<void(double)> onValue) const;

    static const Motion quick, release, settle, page, fade, screen, pulse;
};

inline constexpr Motion Motion::quick{Motion::Kind::spring, 0.2, 0.85};
inline constexpr Motion Motion::release{Motion::Kind::spring, 0.5, 0.85};
inline constexpr Motion Motion::settle{Motion::Kind::spring, 0.25, 0.85};
inline constexpr Motion Motion::page{Motion::Kind::spring, 0.3, 0.85};
inline constexpr Motion Motion::fade{Motion::Kind::easeOut, 0.2};
inline constexpr Motion Motion::screen{Motion::Kind::easeInOut, 0.25};
inline constexpr Motion Motion::pulse{Motion::Kind::easeOut, 1.4, 1, true};

}  // namespace lumbra
