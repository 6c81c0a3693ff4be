#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glibmm/extraclassinit.h>
#include <gtkmm/cssprovider.h>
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
    // The rows [top, bottom) of `widget`, `height` tall, that the clipping parents leave.
    static std::pair<double, double> rowsInSight(const Gtk::Widget& widget, int height);
    // A line longer than `longBytes` is given to the view only around the part in sight
    // sideways, the rest of it hidden; a copy takes the hidden text too. The part given
    // for cells [left, right) in sight: a sight's width more on each side, in whole
    // steps of `sliceCells` so that a small scroll gives the same part.
    static constexpr std::size_t longBytes = 16384, sliceCells = 512;
    struct Slice {
        std::size_t start = 0, end = 0;  // in cells
        friend bool operator==(const Slice&, const Slice&) = default;
    };
    static Slice sliceFor(double left, double right);
    // Where a line is cut: a byte in it, and the cells before that byte.
    struct Cut {
        std::size_t byte = 0, cells = 0;
        friend bool operator==(const Cut&, const Cut&) = default;
    };
    // The cut in `text`, which starts a character `cells0` cells into its line, at the
    // start of a character (a grapheme cluster): the last one at or before `cells` cells
    // into the line, or with `after` the first one at or after them (the end of `text`
    // when none is).
    static Cut cutAt(std::string_view text, std::size_t cells0, std::size_t cells, bool after);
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

    // Every line is as high as a line of the code face, whatever face draws it: a face
    // that falls in for characters the code face lacks is centred in that height. A line
    // two faces draw may still stand a pixel or two taller, so where the block's lines
    // stand is the view's own layout as far as GTK has laid it out; a line after those
    // is taken to be one line high.
    Glib::RefPtr<Gtk::CssProvider> pinned_;
    int pinnedHeight_ = 0;
    void pinLineHeight(int lineHeight);
    // The rows a line takes in the view's layout: none when not laid out yet.
    std::pair<int, int> lineRows(int line) const;
    // The first lines, all laid out, and the rows they take.
    struct LaidOut {
        int lines = 0, rows = 0;
    };
    LaidOut laidOut(int lineHeight) const;
    // The block's height: the lines laid out as laid out, the rest a line each.
    int blockHeight(int lineHeight) const;
    // The lines the rows [top, bottom) touch, and the rows the lines of `span` take.
    Span linesAt(double top, double bottom, int lineHeight) const;
    std::pair<int, int> rowsOf(Span span, int lineHeight) const;

    // Long lines: where each is cut every few thousand bytes, for finding a cut fast.
    static constexpr std::size_t markBytes = 4096;
    std::map<int, std::vector<Cut>> marks_;
    std::size_t lastBytes_ = 0;  // of the last line
    bool hasLong_ = false;
    Glib::RefPtr<Gtk::TextTag> hidden_;
    std::map<int, Glib::RefPtr<Gtk::TextTag>> margins_;  // by the pixels they move a line right
    std::map<int, Slice> sliced_;  // the part each line was given the view in
    Slice slice_;                  // the part given of the lines in sight
    std::size_t sliceLeft_ = 0;    // the cell at the view's left edge
    Slice sliceInSight() const;
    Cut cutLine(int line, std::size_t cells, bool after) const;
    void sliceLine(int line, Slice slice);
    void sliceLines(Span span, Slice slice);
    void sliceAdded(int fromLine);
    // Gives the lines in sight to the view in the part in sight sideways: the view's
    // left edge and width.
    std::pair<int, int> placeSideways(Span span, int width);
    // The cells before `at` in its line.
    std::size_t cellsBefore(const Gtk::TextBuffer::iterator& at) const;
    // Keeps what the keys do to a long line in its hidden part, and shows the caret.
    bool moveInLongLine(GtkMovementStep step, int count, bool extend);
    void revealCaretSideways();
    void copyWhole();
    void connectLongLines();

    // The line the view shows at its top.
    int lineAtTop() const;
    // Scrolls the view back to show the first line in sight at its top, when it has
    // scrolled away from it; true when it had.
    bool keepTop();
    void count(std::string_view added);
    void forget();
};

}  // namespace lumbra
