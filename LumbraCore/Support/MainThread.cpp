#include "Support/MainThread.h"

#include <glib.h>

namespace lumbra {

void runOnMain(std::function<void()> work) {
    // An idle source per call: sources of one priority are dispatched in the order
    // they were attached, so calls from one thread keep their order.
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lumbra
