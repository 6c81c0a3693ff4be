#pragma once

#include <chrono>

#include <sigc++/connection.h>

#include "Support/Observed.h"

namespace lumbra {

// Whether a folder whose reads answer in turn has stopped answering: `stalled` turns true
// once the oldest unanswered read has waited longer than the patience, and false at its
// answer, the next one then waited on from the answer. Main loop only.
class FolderPatience {
public:
    FolderPatience(Observed<bool>& stalled, std::chrono::milliseconds patience);
    ~FolderPatience();
    FolderPatience(const FolderPatience&) = delete;
    FolderPatience& operator=(const FolderPatience&) = delete;

    // A read was posted.
    void asked();
    // The oldest read unanswered so far answered.
    void answered();

private:
    Observed<bool>& stalled_;
    std::chrono::milliseconds patience_;
    int unanswered_ = 0;
    sigc::connection wait_;

    void await();
};

}  // namespace lumbra
