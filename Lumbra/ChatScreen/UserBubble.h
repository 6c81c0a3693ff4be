#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "ChatScreen/DesignBlock.h"
#include "Components/WrapRow.h"
#include "Icons/IconLabel.h"

namespace lumbra {

// One message of the person, as sent: the words in a bubble at the trailing edge, the
// context blocks that went with them as chips under it, a canvas design request as a
// canvas chip, and a canvas-annotations message as one annotations chip.
class UserBubble : public Gtk::Box {
public:
    // What a stored message shows as.
    struct Parts {
        std::optional<std::int64_t> annotationCount;  // when set, the annotations chip stands for the text
        std::string text;                             // the bubble; empty shows none
        std::vector<DesignBlock::Chip> chips;
        std::optional<std::string> canvas;
        std::int64_t revision = 0;
        friend bool operator==(const Parts&, const Parts&) = default;
    };
    static Parts parts(std::string_view stored);
    // "Annotations · 3 marks sent from the canvas".
    static std::string annotationsTitle(std::int64_t count);
    // "Canvas · Landing page · R3".
    static std::string canvasTitle(std::string_view canvas, std::int64_t revision);

    UserBubble();
    void show(std::string_view stored);

private:
    IconLabel annotations_;
    Gtk::Box bubbleRow_;
    Gtk::Label bubble_;
    WrapRow chips_;
    IconLabel canvas_;
};

}  // namespace lumbra
