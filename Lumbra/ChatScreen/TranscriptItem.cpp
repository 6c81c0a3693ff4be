#include "ChatScreen/TranscriptItem.h"

namespace lumbra {

TranscriptItem::TranscriptItem(ChatItem item) : Glib::ObjectBase(typeid(TranscriptItem)), item_(std::move(item)) {}

Glib::RefPtr<TranscriptItem> TranscriptItem::create(ChatItem item) {
    return Glib::make_refptr_for_instance(new TranscriptItem(std::move(item)));
}

void TranscriptItem::setItem(ChatItem item) {
    if (item == item_) return;
    item_ = std::move(item);
    signalChanged.emit();
}

}  // namespace lumbra
