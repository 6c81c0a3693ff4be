#include "Tokens/MotionAnimation.h"

#include <adwaita.h>
#include <gtkmm/widget.h>

namespace lumbra {

MotionAnimation::MotionAnimation(const Motion& motion, Gtk::Widget& widget, double from, double to,
                                 std::function<void(double)> onValue)
    : motion_(motion), from_(from), to_(to), onValue_(std::move(onValue)) {
    auto* target = adw_callback_animation_target_new(&MotionAnimation::apply, this, nullptr);
    if (motion.kind == Motion::Kind::spring) {
        // The animation takes over the parameters and the target.
        auto* params = adw_spring_params_new(motion.dampingFraction, 1.0, motion.stiffness());
        animation_ = adw_spring_animation_new(widget.gobj(), from, to, params, target);
    } else {
        // Runs linearly from 0 to 1; apply() eases it by the token's curve.
        animation_ = adw_timed_animation_new(widget.gobj(), 0, 1, static_cast<guint>(motion.duration * 1000), target);
        adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation_), ADW_LINEAR);
        adw_timed_animation_set_repeat_count(ADW_TIMED_ANIMATION(animation_), motion.repeatsForever ? 0 : 1);
    }
    adw_animation_play(animation_);
}

MotionAnimation::~MotionAnimation() {
    // Stopping reports the end value once more: nobody may hear it now. (A spring of
    // libadwaita 1.2 can't be reset once finished, so a running one is skipped instead.)
    onValue_ = nullptr;
    if (!finished()) adw_animation_skip(animation_);
    g_object_unref(animation_);
}

void MotionAnimation::apply(double value, void* self) {
    auto* animation = static_cast<MotionAnimation*>(self);
    if (animation->motion_.kind != Motion::Kind::spring)
        value = animation->from_ + (animation->to_ - animation->from_) * animation->motion_.ease(value);
    if (animation->onValue_) animation->onValue_(value);
}

bool MotionAnimation::finished() const { return adw_animation_get_state(animation_) == ADW_ANIMATION_FINISHED; }

void MotionAnimation::skip() { adw_animation_skip(animation_); }

}  // namespace lumbra
