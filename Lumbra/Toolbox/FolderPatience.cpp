/*
 * Runs one timer at a time, for the oldest of the counted unanswered reads, and raises the
 * observed flag when it fires.
 */
#include "Toolbox/FolderPatience.h"

#include <glibmm/main.h>

namespace lumbra {

FolderPatience::FolderPatience(Observed<bool>& stalled, std::chrono::milliseconds patience)
    : stalled_(stalled), patience_(patience) {}

FolderPatience::~FolderPatience() { wait_.disconnect(); }

void FolderPatience::asked() {
    if (unanswered_++ == 0) await();
}

void FolderPatience::answered() {
    wait_.disconnect();
    stalled_.set(false);
    // With three reads out, the first answer leaves two and starts a full new wait.
    if (--unanswered_ > 0) await();
}

void FolderPatience::await() {
    wait_ = Glib::signal_timeout().connect(
        [this] {
            stalled_.set(true);
            return false;
        },
        unsigned(patience_.count()));
}

}  // namespace lumbra
