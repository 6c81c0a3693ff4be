#pragma once

// One running animation of a motion token on a widget's frame clock. Destroying it
// stops the animation and its callbacks.

#include <functional>

#include "Tokens/Motion.h"

typedef struct _AdwAnimation AdwAnimation;

namespace lumbra {

class MotionAnimation {
public:
    MotionAnimation(const Motion& motion, Gtk::Widget& widget, double from, double to,
                    std::function<void(double)> onValue);
    ~MotionAnimation();
    MotionAnimation(const MotionAnimation&) = delete;
    MotionAnimation& operator=(const MotionAnimation&) = delete;

    bool finished() const;
    // Jumps to the end value.
    void skip();

private:
    static void apply(double value, void* self);

    Motion motion_;
    double from_, to_;
    std::function<void(double)> onValue_;
    AdwAnimation* animation_ = nullptr;
};

}  // namespace lumbra
