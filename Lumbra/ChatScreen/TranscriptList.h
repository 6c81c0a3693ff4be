#pragma once

#include <cstddef>
#include <vector>

#include <giomm/liststore.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrollable.h>
#include <gtkmm/widget.h>

#include "ChatScreen/TranscriptItem.h"
#include "Tokens/Spacing.h"

namespace lumbra {

class ChatItemRow;
class ChatMirror;

// The transcript's rows in a scrollable column that makes row widgets only for the
// items near the visible part and hands them to other items as the person scrolls.
// Rows that have not been laid out yet count with an estimated height, which their
// measured height replaces once they come near; the first visible row (or the end,
// while the view follows the end) stays where it is when heights above it change.
// Row state lives in the items, so a row handed on loses nothing.
class TranscriptList : public Gtk::Scrollable, public Gtk::Widget {
public:
    static constexpr int rowSpacing = int(Spacing::pt12);
    static constexpr int verticalPadding = int(Spacing::pt20);
    static constexpr int sidePadding = int(Spacing::pt24);

    TranscriptList(Glib::RefPtr<Gio::ListStore<TranscriptItem>> store, ChatMirror& mirror);
    ~TranscriptList() override;

    // The height a row is taken to have before it is laid out at `width`.
    static int estimatedHeight(const ChatItem& item, int width);
    static int estimatedHeight(const TranscriptItem& row, int width);

    // A widget placed after the last row, as wide as the rows (the live tail of a chat).
    // It is measured on every layout; a hidden tail takes no room.
    void setTail(Gtk::Widget& tail);

    // Shows the end of the transcript and keeps it shown as rows change.
    void scrollToEnd();
    bool followsEnd() const { return followsEnd_; }
    // Row widgets made so far, and how many are bound to an item now.
    std::size_t rowsMade() const { return rowsMade_; }
    std::size_t rowsBound() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    struct Row {
        Glib::RefPtr<TranscriptItem> item;
        int height = 0;
        bool measured = false;
        ChatItemRow* widget = nullptr;
        sigc::connection changed;
    };

    Glib::RefPtr<Gio::ListStore<TranscriptItem>> store_;
    ChatMirror& mirror_;
    std::vector<Row> rows_;
    std::vector<int> tops_;  // each row's top, and the content's height last
    std::vector<ChatItemRow*> pool_;
    Gtk::Widget* tail_ = nullptr;
    int tailHeight_ = 0;
    std::size_t rowsMade_ = 0;
    int width_ = -1;  // the rows' width of the last layout
    bool followsEnd_ = true;
    bool configuring_ = false;
    Glib::RefPtr<Gtk::Adjustment> vadjustment_;
    sigc::connection valueChanged_;

    void itemsChanged(guint position, guint removed, guint added);
    void rowChanged(const TranscriptItem* item);
    void adjustmentsChanged();
    void layOutTops();
    int contentHeight() const;
    void bind(Row& row);
    void release(Row& row);
    void unparentRows();
};

}  // namespace lumbra
