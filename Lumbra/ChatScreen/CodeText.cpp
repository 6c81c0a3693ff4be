#include "ChatScreen/CodeText.h"

#include <algorithm>
#include <cmath>

#include <glib.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <pangomm/layout.h>

#include "ChatScreen/SightColumn.h"
#include "Styles/Accessibility.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// No Tab stop: moving the focus into the block, or on inside it, always passes.
void classInit(void* klass, void*) {
    GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget*, GtkDirectionType) -> gboolean { return FALSE; };
}

constexpr std::size_t tabCells = 8;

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
        widest_ = lastCells_ = 0;
        buffer->set_text("");
    }
    std::string_view added = code.substr(given_.size());
    std::string shown = lines(added);
    // A CR at the end waits for what follows it: a LF makes the two one line break.
    if (added.ends_with('\r')) added.remove_suffix(1);
    given_.append(added);
    if (!shown.empty()) {
        buffer->insert(buffer->end(), shown.data(), shown.data() + shown.size());
        count(shown);
        queue_resize();
    }
}

std::string CodeText::text() const { return view_.get_buffer()->get_text(true); }

void CodeText::count(std::string_view added) {
    for (const char* p = added.data(); p < added.data() + added.size(); p = g_utf8_next_char(p)) {
        if (*p == '\n') {
            widest_ = std::max(widest_, lastCells_);
            lastCells_ = 0;
            ++lines_;
        } else {
            lastCells_ = advance(lastCells_, g_utf8_get_char(p));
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
        minimum = natural = int(lines_) * lineHeight;
    } else {
        // A cell more for the caret after the longest line.
        std::size_t widest = std::max(widest_, lastCells_) + 1;
        minimum = natural = int(std::ceil(double(widest) * cellWidth / PANGO_SCALE));
    }
}

CodeText::Span CodeText::inSight(const Gtk::Widget& widget, int height, int lineHeight, int lines) {
    double top = 0, bottom = height;
    if (auto seen = SightColumn::sight(widget)) {
        // A sight that misses the widget altogether is an empty one at its edge.
        top = std::max(top, double(seen->origin.y));
        bottom = std::min(bottom, double(seen->origin.y + seen->size.height));
    }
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

CodeText::Span CodeText::sight(int height) const { return inSight(*this, height, metrics().lineHeight, int(lines_)); }

void CodeText::size_allocate_vfunc(int width, int height, int) {
    int lineHeight = metrics().lineHeight;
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
    Gtk::Allocation allocation(0, span.first * lineHeight, width, span.count * lineHeight);
    placing_ = true;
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
    laidOut_ = SightColumn::relayoutInSight(*this, [this] { return sight(get_height()) != shown_; });
}

void CodeText::on_unmap() {
    laidOut_.disconnect();
    Gtk::Widget::on_unmap();
}

}  // namespace lumbra
