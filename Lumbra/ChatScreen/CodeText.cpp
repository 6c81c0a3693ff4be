#include "ChatScreen/CodeText.h"

#include <algorithm>
#include <cmath>

#include <glib.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <pangomm/layout.h>

#include "ChatScreen/SightColumn.h"
#include "Components/SideScroller.h"
#include "Styles/Accessibility.h"
#include "Support/Characters.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// No Tab stop: moving the focus into the block, or on inside it, always passes.
void classInit(void* klass, void*) {
    GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget*, GtkDirectionType) -> gboolean { return FALSE; };
}

constexpr std::size_t tabCells = 8;
// How far a slice's first character may start before the slice: a tab, a wide
// character or a cluster of them.
constexpr std::size_t leadCells = 16;

// The cell at the view's left edge when the lines are given it in `slice`.
std::size_t leftOf(CodeText::Slice slice) { return slice.start > leadCells ? slice.start - leadCells : 0; }

int pixels(std::size_t cells, int cellWidth) { return int(std::lround(double(cells) * cellWidth / PANGO_SCALE)); }

// The cells taken after `c` when the line so far takes `at`.
std::size_t advance(std::size_t at, gunichar c) {
    if (c == '\t') return (at / tabCells + 1) * tabCells;
    if (g_unichar_iszerowidth(c)) return at;
    return at + (g_unichar_iswide(c) ? 2 : 1);
}

}  // namespace

std::string CodeText::lines(std::string_view code) {
    std::string out;
    out.reserve(code.size());
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] != '\r') {
            out.push_back(code[i]);
        } else if (i + 1 < code.size() && code[i + 1] != '\n') {
            out.push_back('\n');
        }
    }
    return out;
}

std::size_t CodeText::cells(std::string_view line) {
    std::size_t at = 0;
    for (const char* p = line.data(); p < line.data() + line.size(); p = g_utf8_next_char(p))
        at = advance(at, g_utf8_get_char(p));
    return at;
}

CodeText::Span CodeText::inSight(double top, double bottom, int lineHeight, int lines) {
    lines = std::max(lines, 1);
    lineHeight = std::max(lineHeight, 1);
    int first = std::clamp(int(std::floor(top / lineHeight)), 0, lines - 1);
    int end = std::clamp(int(std::ceil(bottom / lineHeight)), first + 1, lines);
    return {first, end - first};
}

CodeText::CodeText() : Glib::ObjectBase("LumbraCodeText"), Glib::ExtraClassInit(classInit) {
    add_css_class("code-block");
    view_.add_css_class("code-text");
    view_.add_css_class(Typography::mono.cssClass());
    prepare(view_);
    view_.set_wrap_mode(Gtk::WrapMode::NONE);
    view_.set_hadjustment(Gtk::Adjustment::create(0, 0, 0));
    Accessibility::setLabel(view_, "Code");
    view_.set_parent(*this);
    auto buffer = view_.get_buffer();
    top_ = buffer->create_mark(buffer->begin(), true);
    topTag_ = buffer->create_tag();
    topTag_->property_pixels_above_lines() = 0;
    // GTK wants a widget's children gone by the time it is disposed, which comes before
    // this object's destructor when the widget's parent lets go of it.
    signal_destroy().connect(sigc::mem_fun(*this, &CodeText::forget));
    SightColumn::followCaret(view_, *this);
    hidden_ = buffer->create_tag();
    hidden_->property_invisible() = true;
    connectLongLines();
    // The view scrolls itself to keep the caret or a drag in its lines, at any time (a
    // scroll it put off until it next lays out, say); the lines in sight are put back at
    // once, before a frame shows them or a click lands on them.
    view_.get_vadjustment()->signal_value_changed().connect([this] {
        if (!placing_) keepTop();
    });
}

CodeText::~CodeText() { forget(); }

void CodeText::forget() {
    laidOut_.disconnect();
    if (view_.get_parent()) view_.unparent();
}

std::size_t CodeText::adding(std::string_view code) const {
    return code.starts_with(given_) ? code.size() - given_.size() : code.size();
}

void CodeText::show(std::string_view code) {
    auto buffer = view_.get_buffer();
    if (!code.starts_with(given_)) {
        given_.clear();
        lines_ = 1;
        widest_ = lastCells_ = lastBytes_ = 0;
        buffer->set_text("");
        marks_.clear();
        sliced_.clear();
        hasLong_ = false;
    }
    std::string_view added = code.substr(given_.size());
    std::string shown = lines(added);
    // A CR at the end waits for what follows it: a LF makes the two one line break.
    if (added.ends_with('\r')) added.remove_suffix(1);
    given_.append(added);
    if (!shown.empty()) {
        int fromLine = int(lines_) - 1;
        buffer->insert(buffer->end(), shown.data(), shown.data() + shown.size());
        count(shown);
        sliceAdded(fromLine);
        queue_resize();
    }
}

std::string CodeText::text() const { return view_.get_buffer()->get_text(true); }

void CodeText::count(std::string_view added) {
    for (const char* p = added.data(); p < added.data() + added.size(); p = g_utf8_next_char(p)) {
        if (*p == '\n') {
            widest_ = std::max(widest_, lastCells_);
            lastCells_ = lastBytes_ = 0;
            ++lines_;
        } else {
            lastCells_ = advance(lastCells_, g_utf8_get_char(p));
            std::size_t bytes = lastBytes_ + std::size_t(g_utf8_next_char(p) - p);
            if (bytes / markBytes != lastBytes_ / markBytes) marks_[int(lines_) - 1].push_back(Cut{bytes, lastCells_});
            lastBytes_ = bytes;
            hasLong_ = hasLong_ || lastBytes_ > longBytes;
        }
    }
}

CodeText::Metrics CodeText::metrics() const {
    // The text view's own face, from its style; a layout of one line of digits gives the
    // line's height and a mono cell's width.
    auto layout = const_cast<Gtk::TextView&>(view_).create_pango_layout("0000000000");
    Pango::Rectangle ink, logical;
    layout->get_extents(ink, logical);
    return {std::max(1, int(std::ceil(double(logical.get_height()) / PANGO_SCALE))),
            std::max(1, logical.get_width() / 10)};
}

Gtk::SizeRequestMode CodeText::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void CodeText::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                             int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    auto [lineHeight, cellWidth] = metrics();
    if (orientation == Gtk::Orientation::VERTICAL) {
        minimum = natural = blockHeight(lineHeight);
    } else {
        // A cell more for the caret after the longest line.
        std::size_t widest = std::max(widest_, lastCells_) + 1;
        minimum = natural = int(std::ceil(double(widest) * cellWidth / PANGO_SCALE));
    }
}

std::pair<double, double> CodeText::rowsInSight(const Gtk::Widget& widget, int height) {
    double top = 0, bottom = height;
    if (auto seen = SightColumn::sight(widget)) {
        // A sight that misses the widget altogether is an empty one at its edge.
        top = std::max(top, double(seen->origin.y));
        bottom = std::min(bottom, double(seen->origin.y + seen->size.height));
    }
    return {top, bottom};
}

CodeText::Span CodeText::inSight(const Gtk::Widget& widget, int height, int lineHeight, int lines) {
    auto [top, bottom] = rowsInSight(widget, height);
    return inSight(top, bottom, lineHeight, lines);
}

void CodeText::prepare(Gtk::TextView& view) {
    view.set_editable(false);
    view.set_cursor_visible(true);
    view.set_vadjustment(Gtk::Adjustment::create(0, 0, 0));
    view.get_buffer()->set_enable_undo(false);
    // Like a label's, the selection goes when the focus leaves.
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_leave().connect([&view] {
        auto buffer = view.get_buffer();
        buffer->place_cursor(buffer->get_insert()->get_iter());
    });
    view.add_controller(focus);
}

CodeText::Span CodeText::sight(int height) const {
    auto [top, bottom] = rowsInSight(*this, height);
    return linesAt(top, bottom, metrics().lineHeight);
}

void CodeText::pinLineHeight(int lineHeight) {
    if (lineHeight == pinnedHeight_) return;
    if (!pinned_) {
        pinned_ = Gtk::CssProvider::create();
        view_.get_style_context()->add_provider(pinned_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    pinnedHeight_ = lineHeight;
    pinned_->load_from_data("textview { line-height: " + std::to_string(lineHeight) + "px; }");
}

std::pair<int, int> CodeText::lineRows(int line) const {
    int top = 0, rows = 0;
    view_.get_line_yrange(view_.get_buffer()->get_iter_at_line(line), top, rows);
    return {top, rows};
}

CodeText::LaidOut CodeText::laidOut(int lineHeight) const {
    // GTK gives a line it hasn't laid out yet no height, and lays the lines out from the
    // top in its idle time (those in sight first): the lines laid out are taken to be
    // the first ones up to the first that isn't, unless they fall short of a line each.
    int lines = int(lines_), low = 0, high = lines;
    while (low < high) {
        int middle = (low + high) / 2;
        if (lineRows(middle).second > 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return {};
    auto [top, rows] = lineRows(low - 1);
    if (top + rows < low * lineHeight) return {};
    return {low, top + rows};
}

int CodeText::blockHeight(int lineHeight) const {
    auto [count, rows] = laidOut(lineHeight);
    return rows + (int(lines_) - count) * lineHeight;
}

CodeText::Span CodeText::linesAt(double top, double bottom, int lineHeight) const {
    auto [count, rows] = laidOut(lineHeight);
    auto lineAt = [&](double y) {
        if (y >= rows) return count + inSight(y - rows, y - rows + 1, lineHeight, int(lines_) - count).first;
        Gtk::TextBuffer::const_iterator at;
        int lineTop = 0;
        view_.get_line_at_y(at, int(std::floor(y)), lineTop);
        return at.get_line();
    };
    int first = std::min(lineAt(top), int(lines_) - 1), last = std::clamp(lineAt(std::max(top, bottom - 1)), first, int(lines_) - 1);
    return {first, last - first + 1};
}

std::pair<int, int> CodeText::rowsOf(Span span, int lineHeight) const {
    auto [count, rows] = laidOut(lineHeight);
    int last = span.first + span.count - 1;
    int top = span.first < count ? lineRows(span.first).first : rows + (span.first - count) * lineHeight;
    // The lines in sight are laid out as they are given the view, those after the first
    // not laid out yet, too: their rows follow one another.
    auto [firstTop, firstRows] = lineRows(span.first);
    auto [lastTop, lastRows] = lineRows(last);
    int height = lastTop + lastRows - firstTop;
    if (firstRows == 0 || lastRows == 0 || height < span.count * lineHeight) height = span.count * lineHeight;
    return {top, height};
}

std::pair<int, int> CodeText::placeSideways(Span span, int width) {
    if (!hasLong_) return {0, width};
    slice_ = sliceInSight();
    sliceLines(span, slice_);
    int cellWidth = metrics().cellWidth, left = pixels(leftOf(slice_), cellWidth);
    // A cell more for the caret after the part given.
    return {left, std::max(1, std::min(width - left, pixels(slice_.end - leftOf(slice_) + 1, cellWidth)))};
}

void CodeText::size_allocate_vfunc(int width, int height, int) {
    int lineHeight = metrics().lineHeight;
    pinLineHeight(lineHeight);
    Span span = sight(height);
    auto buffer = view_.get_buffer();
    // The view shows the span's first line at its top, scrolled there before it is laid
    // out; it may have scrolled itself since (after the caret, say).
    if (span != shown_ || lineAtTop() != span.first) {
        placing_ = true;
        // GTK scrolls to a mark once it has laid out the lines around it: in the view's
        // own allocation when a line has changed since it was laid out, else only when
        // every line of the block has been. A tag that changes nothing marks the span's
        // first line changed.
        auto tagged = [&](int line) {
            auto start = buffer->get_iter_at_line(line), end = start;
            end.forward_char();
            return std::pair{start, end};
        };
        auto [oldStart, oldEnd] = tagged(shown_.first);
        buffer->remove_tag(topTag_, oldStart, oldEnd);
        auto [start, end] = tagged(span.first);
        buffer->apply_tag(topTag_, start, end);
        buffer->move_mark(top_, start);
        view_.scroll_to(top_, 0, 0, 0);
        view_.queue_allocate();
        placing_ = false;
        shown_ = span;
    }
    placing_ = true;
    auto [rowsTop, rows] = rowsOf(span, lineHeight);
    auto [left, shownWidth] = placeSideways(span, width);
    Gtk::Allocation allocation(left, rowsTop, shownWidth, rows);
    view_.size_allocate(allocation, -1);
    placing_ = false;
    // Laying out, the view may have made a scroll of its own that it had put off (to
    // the caret, say) in place of the one to the span.
    if (keepTop()) {
        placing_ = true;
        view_.size_allocate(allocation, -1);
        placing_ = false;
    }
}

int CodeText::lineAtTop() const {
    Gtk::TextBuffer::const_iterator atTop;
    int lineTop = 0;
    view_.get_line_at_y(atTop, int(view_.get_vadjustment()->get_value()), lineTop);
    return atTop.get_line();
}

bool CodeText::keepTop() {
    if (!view_.get_realized() || lineAtTop() == shown_.first) return false;
    int y = 0, height = 0;
    view_.get_line_yrange(view_.get_buffer()->get_iter_at_line(shown_.first), y, height);
    placing_ = true;
    view_.get_vadjustment()->set_value(y);
    placing_ = false;
    return true;
}

void CodeText::on_map() {
    Gtk::Widget::on_map();
    laidOut_ = SightColumn::relayoutInSight(
        *this, [this] { return sight(get_height()) != shown_ || (hasLong_ && sliceInSight() != slice_); });
}

CodeText::Slice CodeText::sliceFor(double left, double right) {
    double width = std::max(0.0, right - left);
    double from = std::max(0.0, left - width), to = std::max(from, right + width);
    auto start = std::size_t(from / sliceCells) * sliceCells;
    auto end = std::max(start + sliceCells, std::size_t(std::ceil(to / sliceCells)) * sliceCells);
    return {start, end};
}

CodeText::Cut CodeText::cutAt(std::string_view text, std::size_t cells0, std::size_t cells, bool after) {
    auto pieces = characters::split(text);
    Cut at{0, cells0}, best = at;
    for (std::size_t i = 0;; ++i) {
        bool end = i == pieces.size();
        if (after && (at.cells >= cells || end)) return at;
        if (!after) {
            if (at.cells > cells) return best;
            best = at;
            if (end) return best;
        }
        std::string_view piece = pieces[i];
        for (const char* p = piece.data(); p < piece.data() + piece.size(); p = g_utf8_next_char(p))
            at.cells = advance(at.cells, g_utf8_get_char(p));
        at.byte += piece.size();
    }
}

CodeText::Slice CodeText::sliceInSight() const {
    double left = 0, right = get_width();
    if (auto seen = SightColumn::sight(*this)) {
        left = std::max(left, double(seen->origin.x));
        right = std::min(right, double(seen->origin.x + seen->size.width));
    }
    double cellWidth = double(metrics().cellWidth) / PANGO_SCALE;
    return sliceFor(left / cellWidth, right / cellWidth);
}

CodeText::Cut CodeText::cutLine(int line, std::size_t cells, bool after) const {
    auto buffer = view_.get_buffer();
    auto end = buffer->get_iter_at_line(line);
    if (!end.ends_line()) end.forward_to_line_end();
    // From the last mark at or before the cells wanted to the one after the next: the
    // cut lies between, a character's length to spare.
    std::size_t from = 0, to = std::size_t(end.get_line_index()), fromCells = 0;
    if (auto found = marks_.find(line); found != marks_.end()) {
        const auto& marks = found->second;
        auto next = std::upper_bound(marks.begin(), marks.end(), cells,
                                     [](std::size_t cells, const Cut& mark) { return cells < mark.cells; });
        if (next != marks.begin()) {
            from = std::prev(next)->byte;
            fromCells = std::prev(next)->cells;
        }
        if (next != marks.end() && std::next(next) != marks.end()) to = std::next(next)->byte;
    }
    auto text = buffer->get_text(buffer->get_iter_at_line_index(line, int(from)), buffer->get_iter_at_line_index(line, int(to)), true);
    Cut cut = cutAt(text.raw(), fromCells, cells, after);
    return {from + cut.byte, cut.cells};
}

void CodeText::sliceLine(int line, Slice slice) {
    auto buffer = view_.get_buffer();
    auto start = buffer->get_iter_at_line(line), end = start;
    if (!end.ends_line()) end.forward_to_line_end();
    buffer->remove_tag(hidden_, start, end);
    for (const auto& [pixels, tag] : margins_) buffer->remove_tag(tag, start, end);
    sliced_[line] = slice;
    if (start == end) return;
    auto lineBytes = std::size_t(end.get_line_index());
    Cut from = slice.start > 0 ? cutLine(line, slice.start, false) : Cut{};
    Cut to = cutLine(line, slice.end, true);
    if (from.byte > 0) buffer->apply_tag(hidden_, start, buffer->get_iter_at_line_index(line, int(from.byte)));
    if (to.byte < lineBytes) buffer->apply_tag(hidden_, buffer->get_iter_at_line_index(line, int(std::max(from.byte, to.byte))), end);
    // The part shown stands where its first cell does.
    int margin = pixels(from.cells - std::min(from.cells, leftOf(slice)), metrics().cellWidth);
    if (margin == 0) return;
    auto& tag = margins_[margin];
    if (!tag) {
        tag = buffer->create_tag();
        tag->property_left_margin() = margin;
    }
    buffer->apply_tag(tag, start, end);
}

void CodeText::sliceLines(Span span, Slice slice) {
    for (int line = span.first; line < span.first + span.count; ++line) {
        auto found = sliced_.find(line);
        if (found != sliced_.end() ? found->second != slice : slice.start > 0 || marks_.contains(line)) sliceLine(line, slice);
    }
}

void CodeText::sliceAdded(int fromLine) {
    if (!hasLong_) return;
    // Text added to a line is shown until the line is cut again, which must come before
    // GTK lays it out.
    for (int line = std::max(fromLine, 0); line < int(lines_); ++line) {
        auto found = sliced_.find(line);
        if (found != sliced_.end() || marks_.contains(line))
            sliceLine(line, found != sliced_.end() ? found->second : slice_);
    }
}

std::size_t CodeText::cellsBefore(const Gtk::TextBuffer::iterator& at) const {
    Cut from;
    if (auto found = marks_.find(at.get_line()); found != marks_.end()) {
        auto byte = std::size_t(at.get_line_index());
        auto next = std::upper_bound(found->second.begin(), found->second.end(), byte,
                                     [](std::size_t byte, const Cut& mark) { return byte < mark.byte; });
        if (next != found->second.begin()) from = *std::prev(next);
    }
    auto text = view_.get_buffer()->get_text(view_.get_buffer()->get_iter_at_line_index(at.get_line(), int(from.byte)), at, true);
    return cutAt(text.raw(), from.cells, std::size_t(-1), true).cells;
}

bool CodeText::moveInLongLine(GtkMovementStep step, int count, bool extend) {
    // The view knows only the part of a long line it was given: its ends are the line's.
    if (step != GTK_MOVEMENT_DISPLAY_LINE_ENDS && step != GTK_MOVEMENT_PARAGRAPH_ENDS) return false;
    auto buffer = view_.get_buffer();
    auto at = buffer->get_insert()->get_iter();
    if (!sliced_.contains(at.get_line())) return false;
    if (count > 0 && !at.ends_line()) at.forward_to_line_end();
    if (count < 0) at.set_line_offset(0);
    if (extend)
        buffer->move_mark(buffer->get_insert(), at);
    else
        buffer->place_cursor(at);
    return true;
}

void CodeText::revealCaretSideways() {
    Gtk::Widget* up = get_parent();
    while (up && !dynamic_cast<SideScroller*>(up)) up = up->get_parent();
    if (!up) return;
    auto* scroller = static_cast<SideScroller*>(up);
    int cellWidth = metrics().cellWidth;
    std::size_t cells = cellsBefore(view_.get_buffer()->get_insert()->get_iter());
    // The caret's cell with the block's padding around it, in the scrolled child's
    // coordinates.
    auto padding = get_style_context()->get_padding();
    graphene_point_t caret{float(pixels(cells, cellWidth)), 0}, inScroller;
    if (!gtk_widget_compute_point(gobj(), scroller->gobj(), &caret, &inScroller)) return;
    double x = inScroller.x + scroller->offset();
    scroller->showSpan(x - padding.get_left(), x + double(cellWidth) / PANGO_SCALE + padding.get_right());
}

void CodeText::copyWhole() {
    auto buffer = view_.get_buffer();
    Gtk::TextBuffer::iterator start, end;
    if (buffer->get_selection_bounds(start, end)) view_.get_clipboard()->set_text(buffer->get_text(start, end, true));
    // As the view's own copy does.
    view_.scroll_to(buffer->get_insert());
}

void CodeText::connectLongLines() {
    // A copy takes the hidden parts of long lines too: it is the block's lines.
    g_signal_connect(view_.gobj(), "copy-clipboard", G_CALLBACK(+[](GtkTextView* view, CodeText* self) {
                         if (!self->hasLong_) return;
                         self->copyWhole();
                         g_signal_stop_emission_by_name(view, "copy-clipboard");
                     }),
                     this);
    g_signal_connect(view_.gobj(), "move-cursor",
                     G_CALLBACK(+[](GtkTextView* view, GtkMovementStep step, int count, gboolean extend, CodeText* self) {
                         if (!self->moveInLongLine(step, count, extend)) return;
                         g_signal_stop_emission_by_name(view, "move-cursor");
                         self->revealCaretSideways();
                     }),
                     this);
    g_signal_connect_after(view_.gobj(), "move-cursor", G_CALLBACK(+[](GtkTextView*, GtkMovementStep, int, gboolean, CodeText* self) {
                               self->revealCaretSideways();
                           }),
                           this);
    // The view is given the part in sight sideways, and never scrolls it.
    view_.get_hadjustment()->signal_value_changed().connect([this] {
        if (view_.get_hadjustment()->get_value() != 0) view_.get_hadjustment()->set_value(0);
    });
}

void CodeText::on_unmap() {
    laidOut_.disconnect();
    Gtk::Widget::on_unmap();
}

}  // namespace lumbra
