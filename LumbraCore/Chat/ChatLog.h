#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Chat/ChatItem.h"
#include "Chat/ChatOp.h"
#include "Chat/ClaudeEvent.h"
#include "Support/Coding.h"

namespace lumbra {

// A chat's transcript. The agent's run holds the authoritative log; every client holds
// a replica loaded from a snapshot and kept equal by applying the same ops in order.
// `apply` runs once per streamed text delta on every side, so it keeps an index from
// identity to first item, and the positions of pending permissions and running tools,
// beside the items; the index is rebuilt lazily after a removal.
class ChatLog {
public:
    ChatLog() = default;
    ChatLog(std::vector<ChatItem> items, std::optional<std::string> streaming, std::int64_t counter);

    const std::vector<ChatItem>& items() const { return items_; }
    // What has streamed in of the assistant message in progress; absent when nothing streams.
    const std::optional<std::string>& streaming() const { return streaming_; }
    // The last number given to a user, notice or cut-off reply item.
    std::int64_t counter() const { return counter_; }

    // The one change of a log, identical in agent and app. Never fails.
    void apply(const ChatOp& op);
    void apply(const ClaudeEvent& event);

    // The requests of the permission items still pending, in log order.
    std::vector<ClaudePermissionRequest> pending() const;
    bool hasPending() const;
    // Whether a notice says the plan of request `requestID` couldn't be written to its file.
    bool isPlanUnsaved(std::string_view requestID) const;
    // The first item whose identity is `id`, or null; valid until the next apply.
    const ChatItem* item(std::string_view id) const;

    friend bool operator==(const ChatLog& a, const ChatLog& b) {
        return a.counter_ == b.counter_ && a.streaming_ == b.streaming_ && a.items_ == b.items_;
    }

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Index {
        std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> first;
        std::set<std::size_t> pending;  // positions of pending permission items
        std::set<std::size_t> running;  // positions of running tool items
    };

    std::vector<ChatItem> items_;
    std::optional<std::string> streaming_;
    std::int64_t counter_ = 0;
    mutable Index index_;
    mutable bool indexStale_ = false;

    const Index& index() const;
    void indexItem(std::size_t position) const;
    std::optional<std::size_t> find(std::string_view id) const;
    void append(ChatItem item);
    std::string nextID(std::string_view prefix);
    // Removes the items `drop` selects at or after `from`; the index goes stale.
    template <typename Predicate>
    void removeFrom(std::size_t from, Predicate drop);

    // Ends the streaming text; what had come of it stays as an assistant reply, for a
    // stream cut off before its message arrived.
    void keepStreamed();
    void applyAssistant(const ClaudeEvent::Assistant& assistant);
    void applyToolResult(const ClaudeEvent::ToolResult& result);
    void applyPermission(const ClaudePermissionRequest& request);
    void applyResult(const ClaudeTurnResult& result);
    void answer(const std::string& requestID, bool allowed);
    void dropPending();
    void failRunning();
    void withdraw(const std::string& requestID);
};

template <>
struct Codec<ChatLog> {
    static JSONValue encode(const ChatLog& log, const CodingStyle& style);
    static ChatLog decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
