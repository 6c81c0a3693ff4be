// Parsing Claude Code's streamed text deltas, the most frequent line by far while a
// reply is written: lines per second through ClaudeEvent::parse on one core.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Chat/ClaudeEvent.h"

namespace {

// Real-shaped delta lines with short and longer fragments, escapes and non-ASCII text.
std::vector<std::string> deltaLines() {
    const char* fragments[] = {
        "I'll",
        " look at",
        " the cart module first",
        "`src/cart.ts` — the “total” is off by one.\\n\\n",
        "```ts\\nconst total = items.reduce((sum, item) => sum + item.price, 0);\\n```\\n",
        " Let me check how `applyDiscount` handles an empty cart, since the tests in `cart.test.ts` only cover the "
        "case with items and the reported bug is about a new session.",
    };
    std::vector<std::string> lines;
    int n = 0;
    for (const char* text : fragments) {
        lines.push_back(
            std::string(R"({"type":"stream_event","event":{"type":"content_block_delta","index":)") +
            std::to_string(n++ % 3) + R"(,"delta":{"type":"text_delta","text":")" + text +
            R"("}},"session_id":"5b1f3c2e-8d4a-4e6b-9c1d-2a7f0e9b3c48","parent_tool_use_id":null,"uuid":"d28d5e76-9f10-4142-87d8-e9f0a1b2c3d4"})");
    }
    return lines;
}

void BM_ParseTextDelta(benchmark::State& state) {
    auto lines = deltaLines();
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const std::string& line = lines[i++ % lines.size()];
        auto event = lumbra::ClaudeEvent::parse(line);
        benchmark::DoNotOptimize(event);
        bytes += line.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseTextDelta);

}  // namespace
