#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/box.h>

#include "ChatScreen/BlockLabel.h"
#include "ChatScreen/DesignBlock.h"
#include "Components/WrapRow.h"
#include "Icons/IconLabel.h"

namespace lumbra {

// One message of the person, as sent: the words in a bubble at the trailing edge, the
// context blocks that went with them as chips under it, a canvas design request as a
// canvas chip, and a canvas-annotations message as one annotations chip. A long message
// shows in pieces, each in a row of its own, so no label ever holds more than a piece
// and only the pieces near the view are laid out.
class UserBubble : public Gtk::Box {
public:
    // What a stored message shows as.
    struct Parts {
        std::optional<std::int64_t> annotationCount;  // when set, the annotations chip stands for the text
        std::string text;                             // the bubble; empty shows none
        std::vector<DesignBlock::Chip> chips;
        std::optional<std::string> canvas;
        std::optional<std::int64_t> revision;
        friend bool operator==(const Parts&, const Parts&) = default;
    };
    static Parts parts(std::string_view stored);
    // "Annotations · 3 marks sent from the canvas".
    static std::string annotationsTitle(std::int64_t count);
    // "Canvas · Landing page · R3", or "Canvas · Landing page" for a request naming no revision.
    static std::string canvasTitle(std::string_view canvas, std::optional<std::int64_t> revision);

    UserBubble();
    void show(std::string_view stored);
    // One piece of a long message: the bubble's top on the first, its bottom and the
    // message's chips on the last.
    void showPiece(const Parts& message, std::string_view text, bool first, bool last);

private:
    IconLabel annotations_;
    Gtk::Box bubbleRow_;
    BlockLabel bubble_;
    WrapRow chips_;
    IconLabel canvas_;

    void showBubble(std::optional<std::string_view> text, bool first, bool last);
    void showChips(const Parts& shown);
};

}  // namespace lumbra
