#include "Support/WriteBatch.h"

#include <vector>

namespace lumbra {

namespace {

struct Batches {
    int depth = 0;
    std::vector<std::function<void()>> flushes;
};

Batches& batches() {
    thread_local Batches state;
    return state;
}

}  // namespace

WriteBatch::WriteBatch() { ++batches().depth; }

WriteBatch::~WriteBatch() {
    auto& state = batches();
    if (--state.depth > 0) return;
    // A flush may write again (outside any batch now, so at once) or even open a batch.
    auto flushes = std::move(state.flushes);
    state.flushes.clear();
    for (auto& flush : flushes) flush();
}

bool WriteBatch::isOpen() { return batches().depth > 0; }

void WriteBatch::atEnd(std::function<void()> flush) {
    if (!isOpen()) {
        flush();
        return;
    }
    batches().flushes.push_back(std::move(flush));
}

}  // namespace lumbra
