#pragma once

// The passing notice over the bottom of the main window: a capsule with one line of
// text that fades in when the model sets its text and out when it clears it. Drawn over
// the columns, it takes no clicks and moves nothing.

#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Support/Observed.h"
#include "Tokens/MotionAnimation.h"

namespace lumbra {

class Toast : public Gtk::Box {
public:
    explicit Toast(Observed<std::optional<std::string>>& text);

    // The text on screen; it stays while the capsule fades out.
    Glib::ustring text() const { return label_.get_text(); }

    // A span across the window, from `left` to `right`.
    struct Span {
        double left;
        double right;
    };
    // The toast's left edge in a window `window` wide: centred, unless it would cover the
    // span `avoid` of a control below it (the Send button, which the person reaches for
    // right after a toast shows); then beside that control, on the side that moves it
    // least and keeps it inside the window.
    static double left(double window, double width, std::optional<Span> avoid);
    // Where the toast lies over `window`, given the control below it to keep clear of.
    Gdk::Rectangle placement(Gtk::Widget& window, Gtk::Widget* avoid);

private:
    Observed<std::optional<std::string>>& source_;
    Gtk::Label label_;
    std::unique_ptr<MotionAnimation> fade_;

    void refresh();
};

}  // namespace lumbra
