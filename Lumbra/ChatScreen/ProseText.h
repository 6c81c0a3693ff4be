#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <glibmm/extraclassinit.h>
#include <gtkmm/textview.h>
#include <gtkmm/widget.h>

#include "ChatScreen/CodeText.h"
#include "ChatScreen/DragScroll.h"

namespace lumbra {

// A paragraph too long for one label, as one text: a read-only text view wrapping its
// words, so a drag or the keyboard selects across all of it and Ctrl+C copies what is
// selected. Pango lays out a text whole, at a cost that grows faster than its length,
// so the paragraph stands in the view as lines of a piece each (PangoText::pieces),
// each piece's inline Markdown read on its own as a label's would be. Where a piece
// was cut inside a line, the view holds an invisible paragraph separator, which ends
// the view's line but is never copied: the copy is the paragraph's text.
//
// The paragraph is as tall as the view's own layout makes it, which GTK keeps up a few
// lines at a time in its idle time, laying out again only a line that changed. The text
// view is given only the part in sight (what the clipping parents, such as the
// transcript's list, leave of the paragraph) and scrolled to it, so a frame lays out
// and draws what shows, however long the paragraph.
//
// Like the transcript's labels it takes the focus from a click, never from Tab, and its
// selection goes when the focus leaves.
class ProseText : public Glib::ExtraClassInit, public Gtk::Widget {
public:
    ProseText();
    ~ProseText() override;

    // Shows `markdown`, one paragraph. Text that continues what was given before costs
    // its last piece and what it adds.
    void show(std::string_view markdown);
    // The bytes of `markdown` that `show` would read anew.
    std::size_t adding(std::string_view markdown) const;
    // The text as a copy of all of it has it.
    std::string text() const;
    Gtk::TextView& view() { return view_; }

    // What stands between two pieces of a line in the view.
    static constexpr const char* separator = "\u2029";

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void on_map() override;
    void on_unmap() override;

private:
    struct Piece {
        std::size_t start = 0, length = 0;  // in the paragraph's Markdown
        int end = 0;                        // where its text ends in the buffer, in characters
    };
    struct Link {
        int begin = 0, end = 0;  // in the buffer, in characters
        std::string url;
    };
    Gtk::TextView view_;
    DragScroll dragScroll_{view_, *this};
    std::string given_;
    std::vector<Piece> pieces_;
    std::vector<Link> links_;
    Glib::RefPtr<Gtk::TextTag> emphasis_, strong_, code_, strikethrough_, link_, hidden_;
    CodeText::Span shown_;
    bool placing_ = false;
    mutable int measured_ = 0;  // the height last asked for
    sigc::connection laidOut_, resize_;

    // The pieces that stay as they are when `markdown` continues what was given.
    std::size_t kept(std::string_view markdown) const;
    // Appends the piece at `start`; `lineGoesOn` when the next piece continues its line.
    void append(std::size_t start, std::size_t length, bool lineGoesOn);
    void colourLinks();
    void openLinkAt(double x, double y);
    // What the clipping parents leave of the paragraph, in its own coordinates.
    CodeText::Span sight(int height) const;
    // As far as GTK has laid the view out, at the width it was last given.
    int viewHeight() const;
    void forget();
};

}  // namespace lumbra
