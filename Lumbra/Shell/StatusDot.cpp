/*
 * Draws a chat status as at most one child widget on a square of fixed size. showDot swaps the
 * child, measure_vfunc reports the square whatever the child is, and size_allocate_vfunc centres
 * the child on it, so a status change doesn't shift the widgets beside it.
 */
#include "Shell/StatusDot.h"

#include "Components/Dot.h"
#include "Components/PulseDot.h"
#include "Tokens/Palette.h"
#include "Tokens/Size.h"

namespace lumbra {

namespace {
const WidgetClass::Info info{"status-dot", GTK_ACCESSIBLE_ROLE_PRESENTATION};
}

StatusDot::StatusDot(ChatStatus status) : Glib::ObjectBase("LumbraStatusDot"), WidgetClass(info) {
    showDot(status);
}

const char* StatusDot::spoken(ChatStatus status) {
    switch (status.value()) {
        case ChatStatus::working: return "Working";
        case ChatStatus::asking: return "Waiting for you";
        case ChatStatus::idle: break;
    }
    return "";
}

void StatusDot::setStatus(ChatStatus status) {
    // An unchanged status keeps its dot, so a repeated report doesn't replace a pulsing one.
    if (status != status_) showDot(status);
}

void StatusDot::showDot(ChatStatus status) {
    status_ = status;
    // There is never more than one child, so removing the first clears the widget.
    if (auto* child = get_first_child()) child->unparent();
    Gtk::Widget* dot = nullptr;
    if (status == ChatStatus::working)
        dot = Gtk::make_managed<Dot>(Palette::blue, Size::dot);
    else if (status == ChatStatus::asking)
        dot = Gtk::make_managed<PulseDot>(Palette::amber, Size::dot);
    if (dot) dot->set_parent(*this);
}

void StatusDot::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                              int& natural_baseline) const {
    measureSquare(Size::dot, minimum, natural, minimum_baseline, natural_baseline);
}

void StatusDot::size_allocate_vfunc(int width, int height, int baseline) {
    auto* child = get_first_child();
    if (!child) return;
    // The child at its own size, centred on the square.
    int childWidth = 0, childHeight = 0, ignored = 0;
    // GTK expects a widget to be measured before it is allocated a size.
    child->measure(Gtk::Orientation::HORIZONTAL, -1, childWidth, ignored, ignored, ignored);
    child->measure(Gtk::Orientation::VERTICAL, -1, childHeight, ignored, ignored, ignored);
    // A child larger than the square gets a negative offset: 12 on a square of 8 starts at -2 and
    // reaches 2 past each edge.
    child->size_allocate(Gtk::Allocation((width - childWidth) / 2, (height - childHeight) / 2, childWidth, childHeight),
                         baseline);
}

}  // namespace lumbra
