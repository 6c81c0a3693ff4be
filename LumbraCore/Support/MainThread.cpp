#include "Support/MainThread.h"

#include <glib.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace lumbra {

void runOnMain(std::function<void()> work) {
    // Always through a source: g_main_context_invoke would run `work` right here, on the
    // calling thread, whenever it can acquire the main context (when the main thread is
    // between iterations). Idle sources of one priority are dispatched in the order they
    // were attached, so calls from one thread keep their order.
    auto* boxed = new std::function<void()>(std::move(work));
#if defined(__SANITIZE_THREAD__)
    // GLib's own locking is invisible to ThreadSanitizer: name the hand-off, so that what
    // it reports is a race of ours.
    __tsan_release(boxed);
#endif
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(data);
#endif
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace lumbra
