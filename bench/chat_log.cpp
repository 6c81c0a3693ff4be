// How ChatLog.apply and the log's snapshot form scale with long, busy chats.

#include <benchmark/benchmark.h>

#include "Chat/ChatLog.h"

namespace lumbra {
namespace {

ChatOp event(ClaudeEvent e) { return {ChatOp::Event{std::move(e)}}; }

// Many streamed deltas into one assistant message, as the agent and every mirror see them.
void BM_TextDeltas(benchmark::State& state) {
    // The range argument is how many deltas go into one message. The op is built once before the
    // timed loop, so an iteration pays for applying it and not for making its strings.
    const auto count = static_cast<std::size_t>(state.range(0));
    const ChatOp op = event({ClaudeEvent::TextDelta{"msg_1", 0, "token "}});
    for (auto _ : state) {
        // A fresh log per iteration keeps the length comparable: each pass grows the message from
        // nothing to count deltas, where a shared log would make later passes slower or faster by
        // their history.
        ChatLog log;
        for (std::size_t i = 0; i < count; ++i) log.apply(op);
        benchmark::DoNotOptimize(log.streaming()->size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    // N for the complexity fit is the delta count. The three sizes each double the one before, so
    // under the linear fit the time should double too, and a copy of the whole text per delta
    // would show up as a poor fit.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TextDeltas)->Arg(200'000)->Arg(400'000)->Arg(800'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Turns shaped like real work: a message, streamed text, text and tool calls, their
// results, now and then a permission request and its answer, and the turn's result.
std::vector<ChatOp> replay(std::size_t items) {
    // A full turn makes 10 items (1 user message, 4 steps of a text and a tool call, 1 permission)
    // from 100 ops: 1 user, 4 × (20 deltas + 3 assistant + 1 result), 2 for the permission and 1
    // result. So replay(20'000) gives 2,000 turns and 200,000 ops.
    std::vector<ChatOp> ops;
    std::size_t made = 0;
    for (int turn = 0; made < items; ++turn) {
        ops.push_back({ChatOp::User{"Please look at file " + std::to_string(turn) + " and fix the tests."}});
        ++made;
        std::string message = "msg_" + std::to_string(turn);
        // The limit is tested between steps and not inside one, so the last turn can pass it: with
        // items = 2, the user message and step 0 already make 3.
        for (int step = 0; step < 4 && made < items; ++step) {
            for (int d = 0; d < 20; ++d) ops.push_back(event({ClaudeEvent::TextDelta{message, 0, "some words "}}));
            std::string toolID = "toolu_" + std::to_string(turn) + "_" + std::to_string(step);
            ClaudeBlock use{ClaudeBlock::ToolUse{
                toolID, "Edit",
                JSONValue::object({{"file_path", "/home/me/src/app/File" + std::to_string(step) + ".cpp"},
                                   {"old_string", "int x = 1;"},
                                   {"new_string", "int x = 2;"}})}};
            ClaudeBlock text{ClaudeBlock::Text{std::string(220, 'w')}};
            ops.push_back(event({ClaudeEvent::Assistant{message, {text}}}));
            ops.push_back(event({ClaudeEvent::Assistant{message, {use}}}));  // re-delivered in full
            ops.push_back(event({ClaudeEvent::Assistant{message, {use}}}));
            // The tool call counts once although it was pushed twice, as both deliveries carry the
            // same toolID.
            made += 2;
            if (step == 2) {
                std::string requestID = "req_" + std::to_string(turn);
                ops.push_back(event({ClaudeEvent::Permission{
                    {requestID, "Edit", JSONValue::object({{"file_path", "/x"}}), std::nullopt, toolID}}}));
                ops.push_back({ChatOp::Answered{requestID, true}});
                ++made;
            }
            ops.push_back(event({ClaudeEvent::ToolResult{toolID, std::string(400, 'r'), step == 3}}));
        }
        ops.push_back(event({ClaudeEvent::Result{{false, "success", "Done.", 1200, "session"}}}));
    }
    return ops;
}

void BM_Replay20000Items(benchmark::State& state) {
    const auto ops = replay(20'000);
    std::size_t items = 0;
    for (auto _ : state) {
        ChatLog log;
        for (const auto& op : ops) log.apply(op);
        // Read back from the log, so the counter shows what apply really produced and not what
        // replay estimated in made.
        items = log.items().size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["ops"] = static_cast<double>(ops.size());
    // The rate counts ops applied, about ten for each chat item.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ops.size()));
}
BENCHMARK(BM_Replay20000Items)->Unit(benchmark::kMillisecond);

ChatLog replayedLog() {
    ChatLog log;
    for (const auto& op : replay(20'000)) log.apply(op);
    return log;
}

// The snapshot a client receives when it opens the chat, as the socket line.
void BM_SnapshotEncode20000Items(benchmark::State& state) {
    const ChatLog log = replayedLog();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto line = encodeLine(log);
        bytes = line.size();
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotEncode20000Items)->Unit(benchmark::kMillisecond);

void BM_SnapshotDecode20000Items(benchmark::State& state) {
    // Replaying and encoding happen once, ahead of the loop, so that only the decoding is timed.
    const std::string line = encodeLine(replayedLog());
    for (auto _ : state) {
        auto log = decodeLine<ChatLog>(line);
        benchmark::DoNotOptimize(log.hasPending());  // includes building the index
    }
    state.counters["bytes"] = static_cast<double>(line.size());
}
BENCHMARK(BM_SnapshotDecode20000Items)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumbra
