#include "ChatScreen/TranscriptModel.h"

#include <string>
#include <unordered_map>

namespace lumbra {

TranscriptModel::TranscriptModel() : store_(Gio::ListStore<TranscriptItem>::create()) {}

void TranscriptModel::sync(const ChatLog& log) {
    const auto& items = log.items();
    std::size_t same = 0;
    for (std::size_t end = std::min(rows_.size(), items.size()); same < end; ++same) {
        if (rows_[same]->id() != items[same].id()) break;
        rows_[same]->update(items[same]);
    }
    if (same == rows_.size() && same == items.size()) return;

    // Rows after the first difference are matched by id, so an item that moved keeps
    // its row state.
    std::unordered_multimap<std::string, Glib::RefPtr<TranscriptItem>> old;
    for (std::size_t i = same; i < rows_.size(); ++i) old.emplace(rows_[i]->id(), rows_[i]);
    std::vector<Glib::RefPtr<TranscriptItem>> tail;
    tail.reserve(items.size() - same);
    for (std::size_t i = same; i < items.size(); ++i) {
        auto found = old.find(items[i].id());
        if (found == old.end()) {
            tail.push_back(TranscriptItem::create(items[i]));
            continue;
        }
        found->second->update(items[i]);
        tail.push_back(std::move(found->second));
        old.erase(found);
    }
    guint removed = static_cast<guint>(rows_.size() - same);
    rows_.resize(same);
    rows_.insert(rows_.end(), tail.begin(), tail.end());
    store_->splice(static_cast<guint>(same), removed, tail);
}

}  // namespace lumbra
