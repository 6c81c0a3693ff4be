/*
 * Turns a chat item into the row objects that stand for it in a list, and signals when an item has
 * visibly changed. `rows` decides whether an item gets one row or several. Each row points at its
 * item and keeps a summary of its look, which `update` compares with a fresh one so that it emits
 * only on a difference.
 */
#include "ChatScreen/TranscriptItem.h"

#include "ChatScreen/PangoText.h"

namespace lumbra {

TranscriptItem::TranscriptItem(const ChatItem& item, std::optional<Piece> piece)
    : Glib::ObjectBase(typeid(TranscriptItem)),
      item_(&item),
      id_(item.id()),
      piece_(std::move(piece)),
      look_(lookOf(item)) {}

Glib::RefPtr<TranscriptItem> TranscriptItem::create(const ChatItem& item) {
    return Glib::make_refptr_for_instance(new TranscriptItem(item, std::nullopt));
}

std::vector<Glib::RefPtr<TranscriptItem>> TranscriptItem::rows(const ChatItem& item) {
    if (const auto* assistant = std::get_if<ChatItem::Assistant>(&item.value)) {
        auto parts = std::make_shared<const std::vector<AssistantText::Part>>(AssistantText::parts(assistant->text));
        // Even an answer without parts needs a row, since the model walks rows and items side by
        // side and counts on finding one for each item.
        if (parts->empty()) return {create(item)};
        std::vector<Glib::RefPtr<TranscriptItem>> out;
        out.reserve(parts->size());
        for (std::size_t i = 0; i < parts->size(); ++i)
            out.push_back(Glib::make_refptr_for_instance(
                new TranscriptItem(item, Piece{nullptr, parts, (*parts)[i].markdown, i, parts->size()})));
        return out;
    }
    const auto* user = std::get_if<ChatItem::User>(&item.value);
    // The byte test comes first because it is cheap: it spares short messages the validation,
    // parsing and cutting below.
    if (!user || user->text.size() <= PangoText::pieceBytes) return {create(item)};
    auto message = std::make_shared<const UserBubble::Parts>(UserBubble::parts(PangoText::valid(user->text)));
    auto pieces = PangoText::pieces(message->text);
    if (message->annotationCount || pieces.size() < 2) return {create(item)};
    std::vector<Glib::RefPtr<TranscriptItem>> out;
    out.reserve(pieces.size());
    // Each row shares ownership of `message`, because its piece is a view into that text and would
    // dangle without it.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out.push_back(Glib::make_refptr_for_instance(
            new TranscriptItem(item, Piece{message, nullptr, pieces[i], i, pieces.size()})));
    return out;
}

TranscriptItem::Look TranscriptItem::lookOf(const ChatItem& item) {
    Look look{item.value.index(), 0, false, 0};
    std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ChatItem::Tool>) {
                look.state = int(c.tool.state);
                look.flag = c.tool.result.has_value();
                look.length = c.tool.result ? c.tool.result->size() : 0;
            } else if constexpr (std::is_same_v<Case, ChatItem::Permission>) {
                look.state = int(c.permission.state);
            } else if constexpr (std::is_same_v<Case, ChatItem::Notice>) {
                look.flag = c.isError;
                look.length = c.text.size();
            } else {
                look.length = c.text.size();
            }
        },
        item.value);
    return look;
}

void TranscriptItem::update(const ChatItem& item) {
    // The pointer moves even when nothing visible changed, since the item's old place in the log
    // may be gone.
    item_ = &item;
    Look now = lookOf(item);
    if (now == look_) return;
    look_ = now;
    signalChanged.emit();
}

}  // namespace lumbra
