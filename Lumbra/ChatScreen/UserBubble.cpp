/*
 * Turns a stored message into the widgets that stand for it. A whole message goes through show,
 * which splits it with parts; a long one arrives already split, a piece at a time, through
 * showPiece. Both end in showBubble and showChips, which set the visibility and text of widgets
 * made in the constructor, so one UserBubble can show one message after another. From top to
 * bottom the order is annotations chip, bubble, context chips, canvas chip, as appended.
 */
#include "ChatScreen/UserBubble.h"

#include "ChatScreen/PangoText.h"
#include "Tokens/Spacing.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// The space a bubble leaves at its leading side, so long messages still read as the
// person's.
constexpr double bubbleInset = Spacing::pt64;

// The capsule look of the chips under a message, in the amber or the teal tint.
void styleChip(IconLabel& chip, const char* tint) {
    chip.add_css_class("message-chip");
    chip.add_css_class(tint);
    chip.add_css_class(Typography::caption.cssClass());
    chip.set_halign(Gtk::Align::END);
    chip.title().set_ellipsize(Pango::EllipsizeMode::END);
}

}  // namespace

// Each step works on the text the step before it left: the canvas request comes off first, then
// the chips, and the annotations are looked for in the rest. That last search has to read
// chips.text before the text is moved out.
UserBubble::Parts UserBubble::parts(std::string_view stored) {
    auto request = DesignBlock::stripCanvasRequest(stored);
    auto chips = DesignBlock::stripChips(request.text);
    Parts out;
    out.annotationCount = DesignBlock::annotationCount(chips.text);
    out.text = std::move(chips.text);
    out.chips = std::move(chips.chips);
    out.canvas = std::move(request.canvas);
    out.revision = request.revision;
    return out;
}

std::string UserBubble::annotationsTitle(std::int64_t count) {
    return "Annotations · " + std::to_string(count) + " mark" + (count == 1 ? "" : "s") + " sent from the canvas";
}

// The revision is tested for presence, not for its value, so a revision of 0 still shows as "R0".
std::string UserBubble::canvasTitle(std::string_view canvas, std::optional<std::int64_t> revision) {
    return "Canvas · " + std::string(canvas) + (revision ? " · R" + std::to_string(*revision) : "");
}

UserBubble::UserBubble()
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      annotations_("", Iconoir::designPencil),
      chips_(Spacing::pt6, Spacing::pt8),
      canvas_("", Iconoir::designNib) {
    add_css_class("user-message");
    set_spacing(int(Spacing::pt6));

    styleChip(annotations_, "teal");
    styleChip(canvas_, "teal");
    annotations_.add_css_class("annotations");
    append(annotations_);

    bubble_.add_css_class("user-bubble");
    bubble_.add_css_class(Typography::body.cssClass());
    bubble_.setTakesGivenWidth(false);
    bubble_.set_selectable(true);
    bubble_.set_wrap(true);
    bubble_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    bubble_.set_xalign(0);
    bubble_.set_halign(Gtk::Align::END);
    bubble_.set_margin_start(int(bubbleInset));
    bubbleRow_.append(bubble_);
    bubbleRow_.set_halign(Gtk::Align::FILL);
    // The row spans the full width and the bubble takes all of it, which gives its END alignment
    // room to push it to the trailing edge.
    bubble_.set_hexpand(true);
    append(bubbleRow_);

    chips_.set_halign(Gtk::Align::END);
    append(chips_);
    append(canvas_);
}

void UserBubble::show(std::string_view stored) {
    Parts shown = parts(PangoText::valid(stored));
    annotations_.set_visible(shown.annotationCount.has_value());
    if (shown.annotationCount) annotations_.title().set_text(annotationsTitle(*shown.annotationCount));
    bool hasBubble = !shown.annotationCount && !shown.text.empty();
    showBubble(hasBubble ? std::optional<std::string_view>(shown.text) : std::nullopt, true, true);
    // Without a bubble to push it to the trailing edge the message stands at the leading one.
    set_halign(hasBubble ? Gtk::Align::FILL : Gtk::Align::START);
    showChips(shown);
}

// Reads only the chips, canvas and revision of the message; the words come from the text argument.
// A piece that isn't the last passes empty Parts, which clears chips left by whatever this widget
// showed before.
void UserBubble::showPiece(const Parts& message, std::string_view text, bool first, bool last) {
    annotations_.set_visible(false);
    showBubble(text, first, last);
    set_halign(Gtk::Align::FILL);
    if (last)
        showChips(message);
    else
        showChips(Parts{});
}

void UserBubble::showBubble(std::optional<std::string_view> text, bool first, bool last) {
    bubbleRow_.set_visible(bool(text));
    if (!text) return;
    // A message that is one piece hugs its words; the pieces of a long one fill the
    // column, as its wrapped lines would, and join into one bubble.
    bool whole = first && last;
    bubble_.setTakesGivenWidth(!whole);
    bubble_.set_halign(whole ? Gtk::Align::END : Gtk::Align::FILL);
    // Each class is removed as well as added, since the widget may have shown another piece
    // earlier. A middle piece, neither first nor last, carries both.
    if (first) bubble_.remove_css_class("continued");
    else bubble_.add_css_class("continued");
    if (last) bubble_.remove_css_class("continues");
    else bubble_.add_css_class("continues");
    // Given two pointers, ustring takes the bytes between them; given a pointer and a length it
    // would count characters, and read past the end of text such as "é", one character in two
    // bytes.
    bubble_.set_text(Glib::ustring(text->data(), text->data() + text->size()));
}

void UserBubble::showChips(const Parts& shown) {
    for (auto* child : chips_.children()) chips_.remove(*child);
    for (const auto& chip : shown.chips) {
        auto* view = Gtk::make_managed<IconLabel>(PangoText::valid(chip.label), chip.icon);
        styleChip(*view, "amber");
        chips_.append(*view);
    }
    chips_.set_visible(!shown.chips.empty());

    canvas_.set_visible(shown.canvas.has_value());
    if (shown.canvas) canvas_.title().set_text(canvasTitle(*shown.canvas, shown.revision));
}

}  // namespace lumbra
