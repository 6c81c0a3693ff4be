#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <glibmm/extraclassinit.h>
#include <gtkmm/textview.h>

namespace lumbra {

// A paragraph too long for one label, as one text: a read-only text view wrapping its
// words, so a drag or the keyboard selects across all of it and Ctrl+C copies what is
// selected. Pango lays out a text whole, at a cost that grows faster than its length,
// so the paragraph stands in the view as lines of a piece each (PangoText::pieces),
// each piece's inline Markdown read on its own as a label's would be. Where a piece
// was cut inside a line, the view holds an invisible paragraph separator, which ends
// the view's line but is never copied: the copy is the paragraph's text. The view lays
// out the lines in sight and, in GTK's idle time, the rest, a screenful at a time.
//
// Like the transcript's labels it takes the focus from a click, never from Tab, and its
// selection goes when the focus leaves.
class ProseText : public Glib::ExtraClassInit, public Gtk::TextView {
public:
    ProseText();

    // Shows `markdown`, one paragraph. Text that continues what was given before costs
    // its last piece and what it adds.
    void show(std::string_view markdown);
    // The bytes of `markdown` that `show` would read anew.
    std::size_t adding(std::string_view markdown) const;
    // The text as a copy of all of it has it.
    std::string text() const;

    // What stands between two pieces of a line in the view.
    static constexpr const char* separator = "\u2029";

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    struct Piece {
        std::size_t start = 0, length = 0;  // in the paragraph's Markdown
        int end = 0;                        // where its text ends in the buffer, in characters
    };
    struct Link {
        int begin = 0, end = 0;  // in the buffer, in characters
        std::string url;
    };
    std::string given_;
    std::vector<Piece> pieces_;
    std::vector<Link> links_;
    Glib::RefPtr<Gtk::TextTag> emphasis_, strong_, code_, strikethrough_, link_, hidden_;

    // The pieces that stay as they are when `markdown` continues what was given.
    std::size_t kept(std::string_view markdown) const;
    // Appends the piece at `start`; `lineGoesOn` when the next piece continues its line.
    void append(std::size_t start, std::size_t length, bool lineGoesOn);
    void colourLinks();
    void openLinkAt(double x, double y);
};

}  // namespace lumbra
