#include "ChatScreen/UserBubble.h"

#include "ChatScreen/PangoText.h"
#include "Icons/IconImage.h"
#include "Tokens/Spacing.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// The space a bubble leaves at its leading side, so long messages still read as the
// person's.
constexpr double bubbleInset = Spacing::pt64;

// A capsule with an icon and a caption: the chips under a message.
Gtk::Box* makeChip(Iconoir icon, const std::string& title, const char* tint) {
    auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, int(Spacing::pt4));
    chip->add_css_class("message-chip");
    chip->add_css_class(tint);
    chip->add_css_class(Typography::caption.cssClass());
    chip->set_halign(Gtk::Align::END);
    chip->append(*Gtk::make_managed<IconImage>(icon));
    auto* label = Gtk::make_managed<Gtk::Label>(PangoText::valid(title));
    label->set_ellipsize(Pango::EllipsizeMode::END);
    chip->append(*label);
    return chip;
}

}  // namespace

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

std::string UserBubble::canvasTitle(std::string_view canvas, std::int64_t revision) {
    return "Canvas · " + std::string(canvas) + " · R" + std::to_string(revision);
}

UserBubble::UserBubble() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    add_css_class("user-message");
    set_spacing(int(Spacing::pt6));

    for (auto* chip : {&annotations_, &canvas_}) {
        chip->add_css_class("message-chip");
        chip->add_css_class("teal");
        chip->add_css_class(Typography::caption.cssClass());
        chip->set_halign(Gtk::Align::END);
        chip->set_spacing(int(Spacing::pt4));
    }
    annotations_.add_css_class("annotations");
    annotations_.append(*Gtk::make_managed<IconImage>(Iconoir::designPencil));
    annotations_.append(annotationsLabel_);
    append(annotations_);

    bubble_.add_css_class("user-bubble");
    bubble_.add_css_class(Typography::body.cssClass());
    bubble_.set_selectable(true);
    bubble_.set_wrap(true);
    bubble_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    bubble_.set_xalign(0);
    bubble_.set_halign(Gtk::Align::END);
    bubble_.set_margin_start(int(bubbleInset));
    bubbleRow_.append(bubble_);
    bubbleRow_.set_halign(Gtk::Align::FILL);
    bubble_.set_hexpand(true);
    append(bubbleRow_);

    chips_.set_spacing(int(Spacing::pt6));
    chips_.set_halign(Gtk::Align::END);
    append(chips_);

    canvas_.append(*Gtk::make_managed<IconImage>(Iconoir::designNib));
    canvas_.append(canvasLabel_);
    append(canvas_);
}

void UserBubble::show(std::string_view stored) {
    Parts shown = parts(PangoText::valid(stored));
    annotations_.set_visible(shown.annotationCount.has_value());
    if (shown.annotationCount) annotationsLabel_.set_text(annotationsTitle(*shown.annotationCount));
    bool hasBubble = !shown.annotationCount && !shown.text.empty();
    bubbleRow_.set_visible(hasBubble);
    if (hasBubble) bubble_.set_text(shown.text);
    // Without a bubble to push it to the trailing edge the message stands at the leading one.
    set_halign(hasBubble ? Gtk::Align::FILL : Gtk::Align::START);

    while (auto* child = chips_.get_first_child()) chips_.remove(*child);
    for (const auto& chip : shown.chips) chips_.append(*makeChip(chip.icon, chip.label, "amber"));
    chips_.set_visible(!shown.chips.empty());

    canvas_.set_visible(shown.canvas.has_value());
    if (shown.canvas) canvasLabel_.set_text(canvasTitle(*shown.canvas, shown.revision));
}

}  // namespace lumbra
