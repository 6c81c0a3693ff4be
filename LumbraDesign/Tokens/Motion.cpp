#include "Tokens/Motion.h"

#include <cmath>
#include <numbers>

#include "Tokens/MotionAnimation.h"

namespace lumbra {

namespace {

// The y of a cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at x = p,
// found by bisection on x (monotonic for timing curves).
double bezier(double x1, double y1, double x2, double y2, double p) {
    auto at = [](double a, double b, double s) {
        double t = 1 - s;
        return 3 * t * t * s * a + 3 * t * s * s * b + s * s * s;
    };
    double low = 0, high = 1, s = p;
    for (int i = 0; i < 60; ++i) {
        s = (low + high) / 2;
        if (at(x1, x2, s) < p)
            low = s;
        else
            high = s;
    }
    return at(y1, y2, s);
}

}  // namespace

double Motion::stiffness() const {
    double omega = 2 * std::numbers::pi / duration;
    return omega * omega;
}

double Motion::ease(double p) const {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    switch (kind) {
        case Kind::easeOut: return bezier(0, 0, 0.58, 1, p);
        case Kind::easeInOut: return bezier(0.42, 0, 0.58, 1, p);
        case Kind::spring: break;
    }
    return p;
}

std::unique_ptr<MotionAnimation> Motion::animate(Gtk::Widget& widget, double from, double to,
                                                 std::function<void(double)> onValue) const {
    return std::make_unique<MotionAnimation>(*this, widget, from, to, std::move(onValue));
}

}  // namespace lumbra
