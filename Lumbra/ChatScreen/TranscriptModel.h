#pragma once

#include <vector>

#include <giomm/liststore.h>

#include "ChatScreen/TranscriptItem.h"
#include "Chat/ChatLog.h"

namespace lumbra {

// The transcript's list model, kept equal to a chat log's items (a long message of the
// person with a row for each of its pieces). Each item keeps its
// object, and with it its row state, for as long as the log holds an item of its id;
// a change touches only the rows that changed, so a list over it redraws those alone.
// The rows read their items in the log: `sync` runs after every change of the log.
class TranscriptModel {
public:
    TranscriptModel();

    const Glib::RefPtr<Gio::ListStore<TranscriptItem>>& store() const { return store_; }
    // Brings the store in line with `log`: changed items are updated in place, new ones
    // made, gone ones removed, in one splice after the unchanged start.
    void sync(const ChatLog& log);

private:
    Glib::RefPtr<Gio::ListStore<TranscriptItem>> store_;
    std::vector<Glib::RefPtr<TranscriptItem>> rows_;  // the store's items, for lookups without casts
};

}  // namespace lumbra
