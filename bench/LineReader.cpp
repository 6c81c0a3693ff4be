// Line reader throughput: a 20 MB line arriving in pipe-sized chunks, and many short
// lines per chunk, as Claude Code's output does.
#include <benchmark/benchmark.h>

#include "Claude/LineReader.h"

namespace {

void longLine(benchmark::State& state) {
    // The argument is in MiB: 20 gives 20971520 bytes, fed as 320 chunks of 65536 with no newline,
    // so the line ends only with the final feed.
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
    std::string chunk(65536, 'x');
    for (auto _ : state) {
        std::size_t length = 0;
        lumbra::LineReader reader([&](std::string line) { length = line.size(); });
        for (std::size_t fed = 0; fed < size; fed += chunk.size()) reader.feed(chunk);
        reader.feed("\n");
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(longLine)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void shortLines(benchmark::State& state) {
    std::string chunk;
    // Adds whole lines until the chunk has at least 64 KiB, so it ends on a newline and no partial
    // line carries over from one feed to the next.
    while (chunk.size() < 65536)
        chunk += R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"hi"}}})"
                 "\n";
    std::size_t lines = 0;
    lumbra::LineReader reader([&](std::string) { ++lines; });
    for (auto _ : state) reader.feed(chunk);
    // The chunk can run past 65536 bytes, so its real size is counted.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
    benchmark::DoNotOptimize(lines);
}
BENCHMARK(shortLines);

}  // namespace
