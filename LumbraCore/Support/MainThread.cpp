#include "Support/MainThread.h"

#include <glib.h>

namespace lumbra {

void runOnMain(std::function<void()> work) {
    // Always through a source: g_main_context_invoke would run `work` right here, on the
    // calling thread, whenever it can acquire the main context (when the main thread is
    // between iterations). Idle sources of one priority are dispatched in the order they
    // were attached, so calls from one thread keep their order.
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lumbra
