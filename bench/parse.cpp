// Parsing Claude Code's streamed text deltas, the most frequent line by far while a
// reply is written: lines per second through ClaudeEvent::parse on one core, through the
// generic reading it falls back on, and, in the same run, Node's JSON.parse of the same
// lines (bench/parse-node.mjs) as the yardstick.

#include <benchmark/benchmark.h>

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Chat/ClaudeEvent.h"
#include "Support/JSONValue.h"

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

double nodeRate = 0;  // lines per second of the yardstick, once it has run

template <auto parse>
void parseLines(benchmark::State& state) {
    auto lines = deltaLines();
    std::size_t i = 0, bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::string& line = lines[i++ % lines.size()];
        auto event = parse(line);
        benchmark::DoNotOptimize(event);
        bytes += line.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (nodeRate > 0) state.counters["x_node"] = static_cast<double>(state.iterations()) / took.count() / nodeRate;
}

void BM_NodeJSONParse(benchmark::State& state) {
    gchar* folder = g_dir_make_tmp("lumbra-bench-XXXXXX", nullptr);
    std::filesystem::path file = std::filesystem::path(folder) / "lines.jsonl";
    g_free(folder);
    {
        std::ofstream out(file);
        for (const auto& line : deltaLines()) out << line << '\n';
    }
    const std::string script = std::string(LUMBRA_BENCH_DIR) + "/parse-node.mjs";
    for (auto _ : state) {
        const gchar* argv[] = {"node", script.c_str(), file.c_str(), "2", nullptr};
        gchar* output = nullptr;
        gint status = 0;
        GError* error = nullptr;
        bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                &output, nullptr, &status, &error);
        auto result = ran && g_spawn_check_wait_status(status, nullptr) && output
                          ? lumbra::JSONValue::parse(output)
                          : std::nullopt;
        if (error) g_error_free(error);
        g_free(output);
        nodeRate = result ? (*result)["linesPerSecond"].number().value_or(0) : 0;
        if (nodeRate <= 0) state.SkipWithError("node didn't run (is Node.js installed?)");
    }
    std::filesystem::remove_all(file.parent_path());
    state.counters["lines/s"] = nodeRate;
}

}  // namespace

// The yardstick first, so that the parsers can report their multiple of it.
BENCHMARK(BM_NodeJSONParse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(parseLines<lumbra::ClaudeEvent::parse>)->Name("BM_ParseTextDelta");
BENCHMARK(parseLines<lumbra::ClaudeEvent::parseGeneric>)->Name("BM_ParseTextDeltaGeneric");
