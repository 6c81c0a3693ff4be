#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <glibmm/extraclassinit.h>
#include <gtkmm/textview.h>
#include <gtkmm/widget.h>

#include "ChatScreen/DragScroll.h"

namespace lumbra {

// A code block's lines as one text, however long: a read-only text view, so a drag or
// the keyboard selects across all of it and Ctrl+C copies what is selected. Lines never
// wrap, and every line of the mono face is one line high, so the block's height and
// width follow from its lines' count and length, without laying them out. The text view
// is given only the lines in sight (what the clipping parents, such as the transcript's
// list, leave of the block) and scrolled to the first of them: a long block lays out what
// shows and, in GTK's idle time, the rest once.
//
// Like the transcript's labels it takes the focus from a click, never from Tab, and its
// selection goes when the focus leaves.
class CodeText : public Glib::ExtraClassInit, public Gtk::Widget {
public:
    CodeText();
    ~CodeText() override;

    // Shows `code`, a block's text as the reply has it. Text that continues what was
    // given before is appended, at the cost of what it adds.
    void show(std::string_view code);
    // The bytes of `code` that `show` would take in: all of it unless it continues what
    // was given before.
    std::size_t adding(std::string_view code) const;
    // The text shown: the lines of the code given.
    std::string text() const;
    std::size_t lineCount() const { return lines_; }
    Gtk::TextView& view() { return view_; }

    // The block's lines as the view holds them: CR LF, and a CR alone, end a line as a
    // LF does. A CR at the very end is left out: it is the first half of a line break,
    // or the end of the block's last line.
    static std::string lines(std::string_view code);
    // How many cells of the mono face a line takes: a wide character two, a tab up to
    // the next multiple of eight, a mark that joins the character before it none.
    static std::size_t cells(std::string_view line);
    // The lines shown for a sight of [top, bottom) over a block of `lines` lines each
    // `lineHeight` high: the lines it touches, at least one (the one nearest it when
    // none is in sight, so the view keeps its focus and selection).
    struct Span {
        int first = 0, count = 1;
        friend bool operator==(const Span&, const Span&) = default;
    };
    static Span inSight(double top, double bottom, int lineHeight, int lines);
    // The same for what the clipping parents leave of `widget`, `height` tall.
    static Span inSight(const Gtk::Widget& widget, int height, int lineHeight, int lines);
    // Makes `view` a transcript's text given only the part in sight: read-only, its
    // caret never drawn (the transcript's texts show none) but moved by keys to select,
    // its upright scrolling set by its owner, its selection gone when the focus leaves.
    static void prepare(Gtk::TextView& view);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void on_map() override;
    void on_unmap() override;

private:
    Gtk::TextView view_;
    DragScroll dragScroll_{view_, *this};
    Glib::RefPtr<Gtk::TextBuffer::Mark> top_;  // the first line in sight
    Glib::RefPtr<Gtk::TextTag> topTag_;        // on that line's first character
    std::string given_;  // the code taken in, less a CR at its end
    std::size_t lines_ = 1;
    std::size_t widest_ = 0;    // in cells
    std::size_t lastCells_ = 0;  // of the last line, which later text may continue
    Span shown_;
    bool placing_ = false;
    sigc::connection laidOut_;

    // A line's height and a cell's width, in the view's face, in pixels and Pango units.
    struct Metrics {
        int lineHeight = 1;
        int cellWidth = PANGO_SCALE;
    };
    Metrics metrics() const;
    // What the clipping parents leave of the block, in its own coordinates.
    Span sight(int height) const;
    // The line the view shows at its top.
    int lineAtTop() const;
    // Scrolls the view back to show the first line in sight at its top, when it has
    // scrolled away from it; true when it had.
    bool keepTop();
    void count(std::string_view added);
    void forget();
};

}  // namespace lumbra
