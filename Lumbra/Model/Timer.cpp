/*
 * Wraps a one-shot GLib timeout as a `Timer`, its delay passed as unsigned milliseconds.
 */
#include "Model/Timer.h"

#include <glibmm/main.h>

namespace lumbra {

Timer Timer::mainLoop() {
    return {[](std::chrono::milliseconds delay, std::function<void()> work) {
        Glib::signal_timeout().connect_once(std::move(work), static_cast<unsigned>(delay.count()));
    }};
}

}  // namespace lumbra
