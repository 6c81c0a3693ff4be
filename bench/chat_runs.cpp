// Chat runs at scale: 50 runs in one process, each with its own fake Claude Code child
// streaming a long answer at the same time, from the first send to the last result.
// Reports the peak resident memory of this process (the children not counted).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "Claude/ChatRunLoad.h"

using namespace lumbra;

namespace {

void streamingRuns(benchmark::State& state) {
    const int runs = static_cast<int>(state.range(0));
    const int deltas = static_cast<int>(state.range(1));
    test::ChatRunLoad load(deltas);
    for (auto _ : state)
        if (!load.run(runs)) state.SkipWithError("a run's log was incomplete or wrong");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["deltas/s"] =
        benchmark::Counter(static_cast<double>(runs) * deltas * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(streamingRuns)->Args({50, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
