/*
 * Runs motion tokens on a real label and records the values they hand to a callback. The fixture
 * shows the label first, since its frame clock drives the animation; each test then calls animate
 * and turns the main loop until a condition holds. Together they cover a run to its end, the
 * desktop's switch for animations, and stopping by destroying the returned handle.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include "Tokens/Motion.h"
#include "Tokens/MotionAnimation.h"
#include "DesignDisplay.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// A label shown in a window of its own: animations run on its frame clock.
class MotionAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.set_child(label);
        window.present();
        ASSERT_TRUE(drawn(GTK_WIDGET(label.gobj())));
    }

    bool gtk = (startDesignDisplay(), true);  // before the widgets below
    Gtk::Window window;
    Gtk::Label label{"moving"};
};

}  // namespace

TEST_F(MotionAnimationTest, SpringsAndCurvesRunOnTheFrameClockToTheirEnd) {
    for (const Motion* motion : {&Motion::quick, &Motion::fade}) {
        std::vector<double> values;
        // The callback writes to values by reference. The animation is declared later and so
        // destroyed first, which keeps the vector alive for as long as callbacks can come.
        auto animation = motion->animate(label, 10, 20, [&](double value) { values.push_back(value); });
        ASSERT_TRUE(runLoopUntil([&] { return animation->finished(); }));
        ASSERT_GE(values.size(), 3u) << "several frames, not a jump";
        EXPECT_DOUBLE_EQ(values.back(), 20);
        // Eased and springy values stay on their way (a spring at 0.85 overshoots a bit).
        for (double value : values) {
            EXPECT_GE(value, 10);
            // The 0.5 is room for overshoot: a spring damped at 0.85 passes its target by about
            // 0.6% of the distance, here some 0.06 beyond 20.
            EXPECT_LE(value, 20.5);
        }
    }
}

TEST_F(MotionAnimationTest, StandsStillWhenTheDesktopTurnsAnimationsOff) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    std::vector<double> values;
    auto animation = Motion::release.animate(label, 0, 1, [&](double value) { values.push_back(value); });
    // Checked without turning the loop: animate itself must deliver the end value and finish.
    EXPECT_TRUE(animation->finished());
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1);
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
}

TEST_F(MotionAnimationTest, DestroyingItStopsItsCallbacks) {
    int calls = 0;
    auto animation = Motion::pulse.animate(label, 0, 1, [&](double) { ++calls; });
    // Pulse repeats forever, so it would not stop by itself. Waiting for a few calls proves it is
    // running before it is destroyed.
    runLoopUntil([&] { return calls > 2; });
    animation.reset();
    int after = calls;
    // The condition is never true, so the loop runs for the whole 100 ms and gives a leftover
    // callback time to show itself.
    runLoopUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(calls, after);
}
