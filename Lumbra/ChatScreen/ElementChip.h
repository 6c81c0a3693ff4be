#pragma once

#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include "Model/ComposerAttachment.h"

namespace lumbra {

// One attachment waiting in the composer: its thumbnail (or icon), label and detail,
// and a button that takes it out again. Hovering shows the text it will send.
class ElementChip : public Gtk::Box {
public:
    ElementChip(const ComposerAttachment& attachment, std::function<void()> remove);

    // The frame a picture is shown in, and the chip's height.
    static constexpr int thumbnailWidth = 28;
    static constexpr int thumbnailHeight = 20;
    static constexpr int height = 28;

    // Whether the chip shows the attachment's picture rather than its icon.
    bool showsPicture() const { return showsPicture_; }
    Gtk::Button& removeButton() { return remove_; }

private:
    bool showsPicture_ = false;
    Gtk::Button remove_;
};

}  // namespace lumbra
