/*
 * Lays out a scrolled column in which only rows near the view have widgets. Changes in the store
 * or in an item edit `rows_` and ask for a new layout. `size_allocate_vfunc` then turns heights
 * into tops, picks the scroll value, binds and measures near rows until their heights settle,
 * takes widgets back from far ones, and places the rest. It writes the value and range to the
 * adjustment, whose signal brings the person's scrolling back as another allocation. Drawing uses
 * the same tops and value.
 */
#include "ChatScreen/TranscriptList.h"

#include <algorithm>
#include <cmath>

#include <gtkmm/root.h>
#include <gtkmm/snapshot.h>

#include "ChatScreen/AssistantText.h"
#include "ChatScreen/ChatItemRow.h"
#include "ChatScreen/PermissionCard.h"

namespace lumbra {

namespace {

// Rows are made and kept this far (in viewports) beyond the visible part.
constexpr double overscan = 0.5;
// Larger than `overscan`, so a row just past the edge does not lose and regain its widget with
// every small scroll.
constexpr double keep = 1.5;
// The rows' width before the first layout.
constexpr int assumedWidth = 760;

// Lines of `text` wrapped at `width`, by a typical glyph width: a guess good enough
// for a scrollbar, replaced when the row is laid out.
int wrappedLines(std::string_view text, int width, int glyphWidth) {
    // The lower bound of 1 prevents a division by zero when the width, less a bubble's inset, is
    // narrower than a glyph or negative.
    std::size_t perLine = std::size_t(std::max(1, width / glyphWidth));
    int lines = 0;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        std::size_t length = (end == std::string_view::npos ? text.size() : end) - start;
        // Rounds up, and an empty line still takes one: with 100 bytes to a line, lengths 0 and
        // 100 give 1, and 101 gives 2.
        lines += int(std::max<std::size_t>(1, (length + perLine - 1) / perLine));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

}  // namespace

namespace {
constexpr int bodyLine = 20, captionLine = 16, glyph = 7;
// The bubble's padding around its lines, and the room its leading inset takes.
constexpr int bubblePadding = 16, bubbleInset = 88;
}  // namespace

int TranscriptList::estimatedHeight(const TranscriptItem& row, int width) {
    const auto& piece = row.piece();
    if (!piece) return estimatedHeight(row.item(), width);
    if (piece->answer) return bodyLine * wrappedLines(piece->text, width, glyph);
    // The first piece carries the top half of the padding and the last the bottom half, so the
    // pieces together have the 16 of an undivided bubble: 8, 0, 8 for three pieces.
    int padding = (piece->index == 0 ? bubblePadding / 2 : 0) + (piece->index + 1 == piece->count ? bubblePadding / 2 : 0);
    return padding + bodyLine * wrappedLines(piece->text, width - bubbleInset, glyph);
}

int TranscriptList::estimatedHeight(const ChatItem& item, int width) {
    return std::visit(
        [&](const auto& c) -> int {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ChatItem::User>) {
                return bubblePadding + bodyLine * wrappedLines(c.text, width - bubbleInset, glyph);
            } else if constexpr (std::is_same_v<Case, ChatItem::Assistant>) {
                return bodyLine * wrappedLines(c.text, width, glyph);
            } else if constexpr (std::is_same_v<Case, ChatItem::Tool>) {
                return bodyLine;
            } else if constexpr (std::is_same_v<Case, ChatItem::Permission>) {
                if (c.permission.state == ChatPermission::State::pending) {
                    switch (PermissionCard::kind(c.permission.request)) {
                        case PermissionCard::Kind::plan: return 300;
                        case PermissionCard::Kind::questions: return 200;
                        case PermissionCard::Kind::tool: return 150;
                    }
                }
                // A decided request without a line to show counts as 0 high, and `layOutTops` then
                // leaves out its gap too.
                return PermissionCard::decidedLine(c.permission) ? bodyLine : 0;
            } else {
                return captionLine * wrappedLines(c.text, width - 22, glyph - 1);
            }
        },
        item.value);
}

TranscriptList::TranscriptList(Glib::RefPtr<Gio::ListStore<TranscriptItem>> store, ChatMirror& mirror)
    : Glib::ObjectBase("LumbraTranscriptList"), store_(std::move(store)), mirror_(mirror) {
    add_css_class("transcript-list");
    // Rows are also placed beyond the view, so drawing has to be cut off at the list's edge.
    set_overflow(Gtk::Overflow::HIDDEN);
    property_vadjustment().signal_changed().connect(sigc::mem_fun(*this, &TranscriptList::adjustmentsChanged));
    store_->signal_items_changed().connect(sigc::mem_fun(*this, &TranscriptList::itemsChanged));
    // The store may hold items already, for which no signal will come, so they are taken in as if
    // just added.
    itemsChanged(0, 0, store_->get_n_items());
    // GTK wants a widget's children gone by the time it is disposed, which comes before
    // this object's destructor when the widget's parent lets go of it.
    signal_destroy().connect(sigc::mem_fun(*this, &TranscriptList::unparentRows));
}

TranscriptList::~TranscriptList() { unparentRows(); }

// Runs on the destroy signal and again from the destructor, so widget pointers are cleared and the
// pool emptied as it goes: the second run finds nothing left to unparent.
void TranscriptList::unparentRows() {
    valueChanged_.disconnect();
    for (auto& row : rows_) {
        row.changed.disconnect();
        if (row.widget) row.widget->unparent();
        row.widget = nullptr;
    }
    for (auto* widget : pool_) widget->unparent();
    pool_.clear();
    if (tail_) tail_->unparent();
    tail_ = nullptr;
}

void TranscriptList::setTail(Gtk::Widget& tail) {
    if (tail_) tail_->unparent();
    tail_ = &tail;
    tail_->set_parent(*this);
    queue_resize();
}

std::size_t TranscriptList::rowsBound() const {
    return std::size_t(std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.widget != nullptr; }));
}

// Only the flag is set here. The next allocation works out the value, once the rows near the end
// have their measured heights.
void TranscriptList::scrollToEnd() {
    followsEnd_ = true;
    queue_allocate();
}

// The old adjustment is let go first, or it would go on moving this list. In the handler, one
// pixel of slack counts as the end: with an upper of 5000 and a page of 800, the end is followed
// from 4199 on.
void TranscriptList::adjustmentsChanged() {
    valueChanged_.disconnect();
    vadjustment_ = get_vadjustment();
    if (vadjustment_) {
        valueChanged_ = vadjustment_->signal_value_changed().connect([this] {
            // The layout's own `configure` raises this signal too. Taken for the person's
            // scrolling, it could change `followsEnd_` and queue another allocation from within
            // the current one.
            if (configuring_) return;
            // The person scrolled: the end is followed again once they are back at it.
            followsEnd_ = vadjustment_->get_value() + vadjustment_->get_page_size() >= vadjustment_->get_upper() - 1;
            queue_allocate();
        });
    }
    queue_allocate();
}

void TranscriptList::itemsChanged(guint position, guint removed, guint added) {
    auto at = rows_.begin() + position;
    for (auto it = at; it != at + removed; ++it) {
        it->changed.disconnect();
        // The widget goes back to the pool before its row is erased. The row holds the only
        // pointer by which it can be reused or unparented.
        release(*it);
    }
    rows_.erase(at, at + removed);
    std::vector<Row> inserted(added);
    int width = width_ > 0 ? width_ : assumedWidth;
    for (guint i = 0; i < added; ++i) {
        Row& row = inserted[i];
        row.item = store_->get_item(position + i);
        row.height = estimatedHeight(*row.item, width);
        // The item is captured as a plain pointer: a counted reference inside its own signal would
        // keep it alive in a cycle. The connection is cut when the row is removed.
        row.changed = row.item->signalChanged.connect([this, item = row.item.get()] { rowChanged(item); });
    }
    rows_.insert(rows_.begin() + position, std::make_move_iterator(inserted.begin()),
                 std::make_move_iterator(inserted.end()));
    queue_resize();
}

void TranscriptList::rowChanged(const TranscriptItem* item) {
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.item.get() == item; });
    if (row == rows_.end()) return;
    // A bound row lays itself out again; one off screen is measured when it comes near.
    if (!row->widget) {
        row->measured = false;
        row->height = estimatedHeight(*item, width_ > 0 ? width_ : assumedWidth);
    }
    queue_resize();
}

// A pooled widget is still a child of the list, so only a new one gets a parent. Both are made
// child-visible, which undoes what `release` did.
void TranscriptList::bind(Row& row) {
    if (row.widget) return;
    ChatItemRow* widget = nullptr;
    if (!pool_.empty()) {
        widget = pool_.back();
        pool_.pop_back();
    } else {
        widget = Gtk::make_managed<ChatItemRow>(mirror_);
        widget->set_parent(*this);
        ++rowsMade_;
    }
    widget->set_child_visible(true);
    widget->bind(row.item);
    row.widget = widget;
}

void TranscriptList::release(Row& row) {
    if (!row.widget) return;
    row.widget->unbind();
    row.widget->set_child_visible(false);
    pool_.push_back(row.widget);
    row.widget = nullptr;
}

// A row of height 0 gets a top but no gap, so `tops_` never decreases, which the binary searches
// in the layout need. With padding 20 and spacing 12, heights 30, 0 and 40 give tops 20, 50 and
// 62, and a content height of 122.
void TranscriptList::layOutTops() {
    tops_.resize(rows_.size() + 1);
    int y = verticalPadding;
    bool any = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The pieces of a long message stand together as one bubble; the parts of a long
        // answer as its blocks do.
        const auto& piece = rows_[i].item->piece();
        int gap = rowSpacing;
        if (piece && piece->index > 0) gap = piece->answer ? AssistantText::blockSpacing : 0;
        if (rows_[i].height > 0 && any) y += gap;
        tops_[i] = y;
        if (rows_[i].height > 0) {
            y += rows_[i].height;
            any = true;
        }
    }
    if (tailHeight_ > 0) y += (any ? rowSpacing : 0) + tailHeight_;
    tops_[rows_.size()] = y + verticalPadding;
}

int TranscriptList::contentHeight() const { return tops_.empty() ? 2 * verticalPadding : tops_.back(); }

Gtk::SizeRequestMode TranscriptList::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

// The minimum is 0 so that the list can be given less room than its content and scroll. The
// natural height comes from the last layout's tops, whatever width is asked about, and -1 means no
// baseline.
void TranscriptList::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                   int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = 0;
    natural = orientation == Gtk::Orientation::VERTICAL ? contentHeight() : 2 * sidePadding;
}

void TranscriptList::size_allocate_vfunc(int width, int height, int) {
    int rowWidth = std::max(0, width - 2 * sidePadding);
    if (rowWidth != width_) {
        width_ = rowWidth;
        for (auto& row : rows_) row.measured = false;  // their heights serve as estimates
    }
    tailHeight_ = 0;
    if (tail_ && tail_->get_visible()) {
        int minimum = 0, natural = 0, ignored = 0;
        tail_->measure(Gtk::Orientation::VERTICAL, width_, minimum, natural, ignored, ignored);
        tailHeight_ = std::max(minimum, natural);
    }
    layOutTops();
    double value = vadjustment_ ? vadjustment_->get_value() : 0;
    // Content shorter than the view leaves 0 as the only value: 500 in a view of 800 would
    // otherwise give an upper bound of -300.
    auto clampValue = [&](double v) { return std::clamp(v, 0.0, std::max(0.0, double(contentHeight() - height))); };

    // The row at the top of the view and how far into it the view starts, so the view
    // stays put when rows above it change height.
    std::size_t anchor = std::size_t(std::upper_bound(tops_.begin(), tops_.end() - 1, int(value)) - tops_.begin());
    // The search finds the first top beyond the value, so the row holding it is one back. With
    // tops 20, 62 and 114, a value of 70 gives anchor 1 and offset 8; if measuring then adds 30
    // above it, its top becomes 92 and the value 100.
    anchor = anchor > 0 ? anchor - 1 : 0;
    double anchorOffset = rows_.empty() ? 0 : value - tops_[anchor];
    // Reads `tops_` afresh on each call, so it has to follow every `layOutTops`.
    auto settledValue = [&] {
        if (followsEnd_ || rows_.empty()) return clampValue(followsEnd_ ? contentHeight() : 0);
        return clampValue(tops_[anchor] + anchorOffset);
    };
    value = settledValue();

    // Lay out the rows near the view; their real heights may move what is near, so
    // look again until nothing moves.
    std::size_t first = 0, last = 0;
    // Four passes at most, so the layout ends even if heights keep changing. Tops and value are
    // worked out again after the last change too, and the placing below agrees with the heights.
    for (int pass = 0; pass < 4; ++pass) {
        // For a view of 800 at value 2000 this spans 1600 to 3200, while the keep range below
        // spans 800 to 4000.
        double from = value - overscan * height, to = value + (1 + overscan) * height;
        first = std::size_t(std::upper_bound(tops_.begin(), tops_.end() - 1, int(from)) - tops_.begin());
        first = first > 0 ? first - 1 : 0;
        last = std::size_t(std::lower_bound(tops_.begin(), tops_.end() - 1, int(to)) - tops_.begin());
        // `last` is exclusive. One row past the search result is taken in as well, capped at the
        // number of rows.
        last = std::min(last + 1, rows_.size());
        bool moved = false;
        for (std::size_t i = first; i < last; ++i) {
            Row& row = rows_[i];
            bind(row);
            int minimum = 0, natural = 0, ignored = 0;
            row.widget->measure(Gtk::Orientation::VERTICAL, width_, minimum, natural, ignored, ignored);
            int measured = std::max(minimum, natural);
            if (measured != row.height) moved = true;
            row.height = measured;
            row.measured = true;
        }
        if (!moved) break;
        layOutTops();
        value = settledValue();
    }

    // Rows well away from the view give their widgets back, unless they hold the focus.
    double keepFrom = value - keep * height, keepTo = value + (1 + keep) * height;
    // Releasing the row that holds the focus would hide the widget the person is typing in and
    // hand it to another item.
    auto* focus = get_root() ? get_root()->get_focus() : nullptr;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        if (!row.widget || (i >= first && i < last)) continue;
        bool near = tops_[i] + row.height >= keepFrom && tops_[i] <= keepTo;
        bool focused = focus && (focus == row.widget || focus->is_ancestor(*row.widget));
        if (!near && !focused) release(row);
    }
    // Every row still bound is placed, including those outside the view. Positions are relative to
    // the view: a top of 2100 at value 2000 lands at 100, and rows above the view get negative
    // ones.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        if (!row.widget) continue;
        row.widget->size_allocate(Gtk::Allocation(sidePadding, int(tops_[i] - value), width_, row.height), -1);
    }
    if (tail_ && tailHeight_ > 0) {
        // Counted back from the end, which matches `layOutTops`, where the tail is the last thing
        // before the bottom padding.
        int top = contentHeight() - verticalPadding - tailHeight_;
        tail_->size_allocate(Gtk::Allocation(sidePadding, int(top - value), width_, tailHeight_), -1);
    }

    // The upper end is at least the view's height, so the page always fits the range: content of
    // 500 in a view of 800 gives 800, with nothing to scroll.
    if (vadjustment_) {
        configuring_ = true;
        vadjustment_->configure(value, 0, std::max(contentHeight(), height), height * 0.1, height * 0.9, height);
        configuring_ = false;
    }
    // The range equals the page, so there is no sideways scrolling.
    if (auto horizontal = get_hadjustment()) {
        configuring_ = true;
        horizontal->configure(0, 0, width, width * 0.1, width * 0.9, width);
        configuring_ = false;
    }
}

// Rows bound only for overscan or focus are skipped unless they touch the view. The tail is drawn
// without that test, and the hidden overflow cuts off what lies outside.
void TranscriptList::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    int height = get_height();
    double value = vadjustment_ ? vadjustment_->get_value() : 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if (!row.widget) continue;
        double top = tops_[i] - value;
        if (top + row.height >= 0 && top <= height) snapshot_child(*row.widget, snapshot);
    }
    if (tail_ && tailHeight_ > 0) snapshot_child(*tail_, snapshot);
}

}  // namespace lumbra
