#pragma once

#include <functional>

namespace lumbra {

// Marks the main loop's handling of one batch of input (the events of one read of Claude
// Code's output, the requests of one read of a socket): what is written meanwhile is
// gathered, and leaves in one write per connection when the outermost batch ends. Writes
// outside every batch leave at once. Main thread only; batches nest.
class WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    static bool isOpen();
    // Runs `flush` when the outermost batch ends; at once when none is open.
    static void atEnd(std::function<void()> flush);
};

}  // namespace lumbra
