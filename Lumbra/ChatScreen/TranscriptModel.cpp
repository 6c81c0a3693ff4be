#include "ChatScreen/TranscriptModel.h"

#include <string>
#include <unordered_map>

namespace lumbra {

TranscriptModel::TranscriptModel() : store_(Gio::ListStore<TranscriptItem>::create()) {}

void TranscriptModel::sync(const ChatLog& log) {
    const auto& items = log.items();
    // The unchanged start: items that keep their ids in place, with all their rows.
    std::size_t same = 0, item = 0;
    while (same < rows_.size() && item < items.size() && rows_[same]->id() == items[item].id()) {
        for (std::size_t end = same + rows_[same]->rowCount(); same < end; ++same) rows_[same]->update(items[item]);
        ++item;
    }
    if (same == rows_.size() && item == items.size()) return;

    // Rows after the first difference are matched by id, so an item that moved keeps
    // its row state.
    std::unordered_multimap<std::string, std::size_t> old;  // an item's id → its first row
    for (std::size_t i = same; i < rows_.size(); i += rows_[i]->rowCount()) old.emplace(rows_[i]->id(), i);
    std::vector<Glib::RefPtr<TranscriptItem>> tail;
    tail.reserve(items.size() - item);
    for (std::size_t i = item; i < items.size(); ++i) {
        auto found = old.find(items[i].id());
        if (found == old.end()) {
            auto made = TranscriptItem::rows(items[i]);
            tail.insert(tail.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
            continue;
        }
        for (std::size_t row = found->second, end = row + rows_[row]->rowCount(); row < end; ++row) {
            rows_[row]->update(items[i]);
            tail.push_back(rows_[row]);
        }
        old.erase(found);
    }
    guint removed = static_cast<guint>(rows_.size() - same);
    rows_.resize(same);
    rows_.insert(rows_.end(), tail.begin(), tail.end());
    store_->splice(static_cast<guint>(same), removed, tail);
}

}  // namespace lumbra
