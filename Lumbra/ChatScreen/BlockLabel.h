#pragma once

#include <glibmm/extraclassinit.h>
#include <gtkmm/label.h>

namespace lumbra {

// A wrapping label of the transcript that can take the width it is given instead of
// asking for one. A plain label works out its narrowest width by breaking the text at
// every character, which for a paragraph costs more than a frame's worth of layout when
// an answer streams in; a block of the transcript never needs that width, as the column
// gives every block its full width.
//
// Selectable text is selected with the pointer, and Ctrl+C copies it while the label
// holds the focus that the click gave it; the keyboard's Tab passes it by, and its
// selection goes when the focus leaves, so no text shows a selection that keys don't reach.
class BlockLabel : public Glib::ExtraClassInit, public Gtk::Label {
public:
    BlockLabel();
    // False: the label asks for its text's width like a plain label (a short bubble
    // hugs its words).
    void setTakesGivenWidth(bool takes);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    bool takesGivenWidth_ = true;
};

}  // namespace lumbra
