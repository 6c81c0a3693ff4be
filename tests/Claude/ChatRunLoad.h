/*
 * Drives several chats at once against scripted child processes and checks that each one ends with
 * the right log. The constructor builds a single list of JSON lines and hands it to the fake as a
 * script. The runs then stream on the main loop, where their callbacks feed one mirror log per
 * chat. The expected log comes from replaying that same list, so a change to the scripted turn
 * reaches both sides of the comparison.
 */
#pragma once

// Many chat runs at once in one process, each with its own tools/fake-claude child
// streaming a long answer; shared by the load test and the benchmark.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Claude/ChatRun.h"
#include "Support/UUID.h"
#include "common/FakeClaude.h"
#include "common/TestSupport.h"

namespace lumbra::test {

class ChatRunLoad {
public:
    // One turn of `deltas` streamed words, the whole message, and the result.
    explicit ChatRunLoad(int deltas) {
        std::filesystem::create_directories(home_.path() / ".local/bin");
        std::filesystem::create_symlink(FakeClaude::executable(), home_.path() / ".local/bin/claude");
        // Collects the streamed words so that the closing assistant message repeats exactly what
        // the deltas spelled out: with 2 deltas they are "word0 " and "word1 ", and the message
        // holds "word0 word1 ".
        std::string whole;
        lines_.push_back(JSONValue::object({{"type", "system"},
                                            {"subtype", "init"},
                                            {"session_id", "{{session_id}}"},
                                            {"cwd", "{{cwd}}"},
                                            {"model", "fake"},
                                            {"permissionMode", "default"}})
                             .line());
        for (int i = 0; i < deltas; ++i) {
            std::string word = "word" + std::to_string(i) + " ";
            whole += word;
            lines_.push_back(JSONValue::object(
                                 {{"type", "stream_event"},
                                  {"event", JSONValue::object({{"type", "content_block_delta"},
                                                               {"index", 0},
                                                               {"delta", JSONValue::object({{"type", "text_delta"},
                                                                                            {"text", word}})}})}})
                                 .line());
        }
        JSONValue block = JSONValue::object({{"type", "text"}, {"text", whole}});
        lines_.push_back(JSONValue::object({{"type", "assistant"},
                                            {"message", JSONValue::object({{"id", "msg_load"},
                                                                           {"role", "assistant"},
                                                                           {"content", JSONValue::Array{block}}})}})
                             .line());
        lines_.push_back(JSONValue::object({{"type", "result"},
                                            {"subtype", "success"},
                                            {"is_error", false},
                                            {"session_id", "{{session_id}}"}})
                             .line());
        // The wait comes first so that no output precedes the user's message; after it comes one
        // print per entry of lines_, in order, which is deltas + 3 prints.
        std::string script = "wait \"type\":\"user\"\n";
        for (const auto& line : lines_) script += "print " + line + "\n";
        fake_.script(script);
    }

    // Starts `count` runs at once and waits until every turn has ended; gives whether
    // every log is the expected one and equal to its mirror.
    bool run(int count) {
        struct Entry {
            std::unique_ptr<ChatRun> run;
            ChatLog mirror;
            bool ended = false;
        };
        // Sized once and never grown: the callbacks below keep references to the elements, which a
        // reallocation would leave dangling.
        std::vector<Entry> entries(static_cast<std::size_t>(count));
        Project project = Project::make(UUID::random(), "load", projectDir_.path().string(), Date::now());
        for (auto& entry : entries) {
            entry.run = std::make_unique<ChatRun>(
                Chat::make(project.id, UUID::random().lowercase(), "New chat", Date::now()), project);
            // The mirror sees nothing but the published ops, so its equality with the run's log
            // shows that the updates alone are enough to rebuild it.
            entry.run->onUpdate = [&entry](const ChatUpdate& update) {
                if (auto* op = update.as<ChatOp>()) entry.mirror.apply(*op);
                if (auto* state = update.as<ChatState>(); state && !state->isWorking) entry.ended = true;
            };
        }
        // A separate loop, so that every run exists and has its callback before the first turn
        // starts.
        for (auto& entry : entries) entry.run->send("Tell me a long story.");
        // One time limit covers all the runs together, not each in turn.
        bool finished = runLoopUntil(
            [&] {
                for (const auto& entry : entries)
                    if (!entry.ended) return false;
                return true;
            },
            eventWait);

        // A timeout makes the result false and skips the comparisons, but the loop still closes
        // every run.
        bool correct = finished;
        for (auto& entry : entries) {
            correct = correct && entry.run->log() == expected(entry.run->chat().id) && entry.mirror == entry.run->log();
            entry.run->close();
        }
        // Let the children see the end of their input and go.
        runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
        return correct;
    }

private:
    IsolatedHome home_;
    TempDir projectDir_;
    FakeClaude fake_;
    // Kept with the {{session_id}} and {{cwd}} placeholders unfilled, since their values differ
    // from chat to chat or are known only at run time.
    std::vector<std::string> lines_;

    // Replays the script through the parser into a fresh log, with the chat's id as the session
    // id.
    ChatLog expected(const std::string& sessionID) const {
        ChatLog log;
        // The user's message is not in lines_, so it is applied by hand; its text must stay the
        // same as the one run() sends.
        log.apply(ChatOp{ChatOp::User{"Tell me a long story."}});
        for (auto line : lines_) {
            // Each search starts again at the beginning of the line, so the inserted value must
            // not contain the placeholder itself or the loop would not end. The 14 and the 7 below
            // are the placeholders' lengths, braces included.
            for (std::size_t at; (at = line.find("{{session_id}}")) != std::string::npos;)
                line.replace(at, 14, sessionID);
            for (std::size_t at; (at = line.find("{{cwd}}")) != std::string::npos;)
                line.replace(at, 7, projectDir_.path().string());
            if (auto event = ClaudeEvent::parse(line)) log.apply(*event);
        }
        return log;
    }
};

}  // namespace lumbra::test
