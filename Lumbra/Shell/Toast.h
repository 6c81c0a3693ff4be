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

private:
    Observed<std::optional<std::string>>& source_;
    Gtk::Label label_;
    std::unique_ptr<MotionAnimation> fade_;

    void refresh();
};

}  // namespace lumbra
