/*
 * Turns a stream of ops into a transcript. An op is dispatched by its case, and one that carries a
 * Claude event goes on to the second apply; the handlers then append items, edit them in place or
 * remove them. Streaming text waits outside the items until a complete assistant text replaces it
 * or it is kept as an item of its own. Generated ids depend only on the counter, the item count
 * and the event, so equal logs fed equal ops stay equal. Handlers reach items through the index
 * and must keep its position sets in step with the states they change.
 */
#include "Chat/ChatLog.h"

#include <algorithm>
#include <limits>

namespace lumbra {

// The given items are not indexed yet, so the index starts stale and the first lookup builds it. A
// default log has no items, and its empty index is already right.
ChatLog::ChatLog(std::vector<ChatItem> items, std::optional<std::string> streaming, std::int64_t counter)
    : items_(std::move(items)), streaming_(std::move(streaming)), counter_(counter), indexStale_(true) {}

// Even a const call may rebuild the mutable index, so between threads it counts as a write.
const ChatLog::Index& ChatLog::index() const {
    if (indexStale_) {
        index_ = Index{};
        index_.first.reserve(items_.size());
        for (std::size_t position = 0; position < items_.size(); ++position) indexItem(position);
        indexStale_ = false;
    }
    return index_;
}

// Expects positions in ascending order, since the first item seen with an identity keeps it. The
// two sets, in contrast, take every matching position, duplicates included.
void ChatLog::indexItem(std::size_t position) const {
    const ChatItem& item = items_[position];
    index_.first.try_emplace(item.id(), position);  // the first item with an identity wins
    if (auto* tool = item.as<ChatItem::Tool>(); tool && tool->tool.state == ChatTool::State::running)
        index_.running.insert(position);
    if (auto* permission = item.as<ChatItem::Permission>();
        permission && permission->permission.state == ChatPermission::State::pending)
        index_.pending.insert(position);
}

std::optional<std::size_t> ChatLog::find(std::string_view id) const {
    const auto& first = index().first;
    auto found = first.find(id);
    if (found == first.end()) return std::nullopt;
    return found->second;
}

const ChatItem* ChatLog::item(std::string_view id) const {
    auto position = find(id);
    return position ? &items_[*position] : nullptr;
}

// The ordered set yields log order, and it holds only positions of permission items, so the cast
// needs no null check.
std::vector<ClaudePermissionRequest> ChatLog::pending() const {
    std::vector<ClaudePermissionRequest> out;
    for (std::size_t position : index().pending)
        out.push_back(items_[position].as<ChatItem::Permission>()->permission.request);
    return out;
}

bool ChatLog::hasPending() const { return !index().pending.empty(); }

// Scans all the items, as the index doesn't cover notices. A notice without an unsaved plan
// matches no id, not even an empty one.
bool ChatLog::isPlanUnsaved(std::string_view requestID) const {
    return std::any_of(items_.begin(), items_.end(), [&](const ChatItem& item) {
        const auto* notice = item.as<ChatItem::Notice>();
        return notice && notice->unsavedPlan == requestID;
    });
}

// A current index is extended by the one item; a stale one is left alone, as its rebuild will take
// in the new item too.
void ChatLog::append(ChatItem item) {
    items_.push_back(std::move(item));
    if (!indexStale_) indexItem(items_.size() - 1);
}

// All prefixes share the counter: after "user-4" a notice becomes "notice-5".
std::string ChatLog::nextID(std::string_view prefix) {
    // A counter read from outside may sit at the top of its range; it stays there
    // rather than overflow.
    if (counter_ < std::numeric_limits<std::int64_t>::max()) ++counter_;
    return std::string(prefix) + "-" + std::to_string(counter_);
}

// Removal shifts later items down, which makes stored positions wrong, hence the stale mark. When
// nothing is dropped the index stays valid.
template <typename Predicate>
void ChatLog::removeFrom(std::size_t from, Predicate drop) {
    auto kept = std::remove_if(items_.begin() + static_cast<std::ptrdiff_t>(from), items_.end(), drop);
    if (kept == items_.end()) return;
    items_.erase(kept, items_.end());
    indexStale_ = true;
}

void ChatLog::apply(const ChatOp& op) {
    std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ChatOp::User>) {
                auto id = nextID("user");
                append({ChatItem::User{std::move(id), c.text}});
            } else if constexpr (std::is_same_v<Case, ChatOp::Event>) {
                apply(c.event);
            } else if constexpr (std::is_same_v<Case, ChatOp::Answered>) {
                answer(c.requestID, c.allowed);
            } else if constexpr (std::is_same_v<Case, ChatOp::Notice>) {
                auto id = nextID("notice");
                append({ChatItem::Notice{std::move(id), c.text, c.isError, c.unsavedPlan}});
            } else {
                // The one case left takes back the requests still waiting for an answer.
                dropPending();
            }
        },
        op.value);
}

void ChatLog::apply(const ClaudeEvent& event) {
    std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ClaudeEvent::TextDelta>) {
                // Appended in place: one delta costs its own length, not the message's.
                if (streaming_)
                    streaming_->append(c.text);
                else
                    streaming_ = c.text;
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::Assistant>) {
                applyAssistant(c);
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::ToolResult>) {
                applyToolResult(c);
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::Permission>) {
                applyPermission(c.request);
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::PermissionWithdrawn>) {
                withdraw(c.requestID);
            } else if constexpr (std::is_same_v<Case, ClaudeEvent::Result>) {
                applyResult(c.result);
            }
            // started and other change nothing.
        },
        event.value);
}

void ChatLog::applyAssistant(const ClaudeEvent::Assistant& assistant) {
    for (std::size_t k = 0; k < assistant.blocks.size(); ++k) {
        const ClaudeBlock& block = assistant.blocks[k];
        if (auto* text = block.as<ClaudeBlock::Text>()) {
            // An empty text block leaves the streamed text in place.
            if (text->text.empty()) continue;
            // The block carries the complete text, so the streamed copy is discarded; keeping it
            // would show the reply twice.
            streaming_.reset();
            // With 3 items in the log, block 1 of message "m" gets "m-3-1". The item count tells
            // apart blocks at the same index when a message arrives over several events.
            std::string id = assistant.messageID + "-" + std::to_string(items_.size()) + "-" + std::to_string(k);
            append({ChatItem::Assistant{std::move(id), text->text}});
        } else if (auto* use = block.as<ClaudeBlock::ToolUse>()) {
            // Comes before the check below, so an internal or repeated tool use also ends the
            // stream, and the streamed text lands above the tool.
            keepStreamed();
            // The same tool use can arrive in several assistant events; it shows once.
            if (ChatTool::isInternal(use->name, use->input) || find(use->id)) continue;
            append({ChatItem::Tool{ChatTool{use->id, use->name, use->input, ChatTool::State::running, std::nullopt}}});
        }
    }
}

void ChatLog::keepStreamed() {
    // The person saw this text; the next reply must stream on its own, not onto it. Its
    // id takes a number from the counter, as no message id came with it.
    if (streaming_ && !streaming_->empty()) {
        auto id = nextID("reply");
        append({ChatItem::Assistant{std::move(id), std::move(*streaming_)}});
    }
    // Needed after the move as well, since a moved-from string would still count as streaming.
    streaming_.reset();
}

// A result for a tool that was never logged, such as an internal one, is ignored.
void ChatLog::applyToolResult(const ClaudeEvent::ToolResult& result) {
    auto position = find(result.toolUseID);
    if (!position) return;
    auto* tool = items_[*position].as<ChatItem::Tool>();
    if (!tool) return;
    tool->tool.state = result.isError ? ChatTool::State::failed : ChatTool::State::done;
    tool->tool.result = result.text;
    // The find above has refreshed the index, so the position is valid here. Without the erase,
    // the end of the turn would mark this finished tool as failed.
    index_.running.erase(*position);
}

void ChatLog::applyPermission(const ClaudePermissionRequest& request) {
    // A request already in the log would otherwise stay pending for ever beside its
    // answered twin and leave the chat asking.
    if (find(ChatItem::permissionID(request.requestID))) return;
    append({ChatItem::Permission{ChatPermission{request, ChatPermission::State::pending}}});
}

void ChatLog::applyResult(const ClaudeTurnResult& result) {
    // Runs first so that cut-off text stands above the error notice.
    keepStreamed();
    // An error with subtype "success" adds no notice, though tools still running fail below either
    // way.
    if (result.isError && result.subtype != "success") {
        auto id = nextID("notice");
        std::string text = result.text ? *result.text : "The turn ended with an error (" + result.subtype + ").";
        append({ChatItem::Notice{std::move(id), std::move(text), true}});
    }
    failRunning();
}

void ChatLog::failRunning() {
    // Each running tool is looked up again by its identity; the first item holding
    // that identity is the one that fails.
    std::vector<std::size_t> running(index().running.begin(), index().running.end());
    // Walks a copy, because the loop erases from the set itself.
    for (std::size_t position : running) {
        // Every indexed item has its identity in the map, so the lookup can't come back empty; it
        // may lead to an earlier item that isn't a tool, which is skipped.
        auto first = find(items_[position].as<ChatItem::Tool>()->tool.id);
        auto* tool = items_[*first].as<ChatItem::Tool>();
        if (!tool) continue;
        tool->tool.state = ChatTool::State::failed;
        index_.running.erase(*first);
    }
}

// An unknown request changes nothing. State and pending set change together, or hasPending would
// go on reporting an answered request.
void ChatLog::answer(const std::string& requestID, bool allowed) {
    auto position = find(ChatItem::permissionID(requestID));
    if (!position) return;
    auto* permission = items_[*position].as<ChatItem::Permission>();
    if (!permission) return;
    permission->permission.state = allowed ? ChatPermission::State::allowed : ChatPermission::State::denied;
    index_.pending.erase(*position);
}

void ChatLog::dropPending() {
    // Pending requests are dropped when Claude Code went away without ending its turn
    // (it ended or the chat closed): nothing will finish its running tools either, nor
    // send the message of the text it was streaming.
    keepStreamed();
    failRunning();
    // Besides the early exit, this call refreshes the index that the next line reads directly.
    if (index().pending.empty()) return;
    // The set's first entry is the lowest position: with requests pending at 4 and 9, items 0 to 3
    // aren't examined. Answered requests stay in the log.
    removeFrom(*index_.pending.begin(), [](const ChatItem& item) {
        auto* permission = item.as<ChatItem::Permission>();
        return permission && permission->permission.state == ChatPermission::State::pending;
    });
}

// Removes every item with this identity whatever its state, so an answered request disappears too.
void ChatLog::withdraw(const std::string& requestID) {
    std::string id = ChatItem::permissionID(requestID);
    auto first = find(id);
    if (!first) return;
    removeFrom(*first, [&](const ChatItem& item) { return item.id() == id; });
}

// The index is left out, as it can be derived from the items; decoding goes through the
// constructor that marks it stale.
JSONValue Codec<ChatLog>::encode(const ChatLog& log, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("items", log.items())
        .set("streaming", log.streaming())
        .set("counter", log.counter())
        .take();
}

ChatLog Codec<ChatLog>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    return ChatLog(r.get<std::vector<ChatItem>>("items"), r.get<std::optional<std::string>>("streaming"),
                   r.get<std::int64_t>("counter"));
}

}  // namespace lumbra
