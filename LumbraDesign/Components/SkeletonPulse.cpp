/*
 * Shows the wrapped content as a pulsing placeholder. The constructor hides it from assistive
 * technology and marks its labels and icons; measuring and allocation then pass straight through
 * to it. Each allocation also updates the ticker, and each snapshot works out the opacity afresh
 * from the clock.
 */
#include "Components/SkeletonPulse.h"

#include <cmath>
#include <numbers>

#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>

#include "Components/LayerGlyph.h"
#include "Icons/IconImage.h"
#include "Styles/Accessibility.h"

namespace lumbra {

namespace {
const WidgetClass::Info info{"skeleton", GTK_ACCESSIBLE_ROLE_GROUP};
}

double SkeletonPulse::opacity(double seconds) {
    // At 0.4 s the phase is 0.25 and the cosine 0, giving 0.69; at 0.8 s the cosine is -1, giving
    // the low point 0.38.
    double phase = std::fmod(seconds, period) / period;
    return 1 - 0.31 * (1 - std::cos(2 * std::numbers::pi * phase));
}

SkeletonPulse::SkeletonPulse(Gtk::Widget& content, const std::string& label)
    : Glib::ObjectBase("LumbraSkeletonPulse"),
      WidgetClass(info),
      content_(content),
      ticker_(*this, std::chrono::milliseconds(1000 / 30)) {
    set_can_target(false);
    Accessibility::setLabel(*this, label);
    Accessibility::setHidden(content_, true);
    content_.set_parent(*this);
    redact(content_);
}

void SkeletonPulse::redact(Gtk::Widget& widget) {
    // Text and icons draw as blocks (see the "redacted" rules of the style sheet).
    if (dynamic_cast<Gtk::Label*>(&widget) || dynamic_cast<IconImage*>(&widget)) widget.add_css_class("redacted");
    // Walks the tree as it stands at construction; a label added to the content later is not
    // marked.
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) redact(*child);
}

Gtk::SizeRequestMode SkeletonPulse::get_request_mode_vfunc() const { return content_.get_request_mode(); }

void SkeletonPulse::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                  int& minimum_baseline, int& natural_baseline) const {
    content_.measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

void SkeletonPulse::size_allocate_vfunc(int width, int height, int baseline) {
    content_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    ticker_.update();
}

void SkeletonPulse::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // With no start time kept, a skeleton created later joins the pulse midway.
    double o = FrameTicker::animationsEnabled() ? opacity(LayerGlyph::now()) : 1.0;
    snapshot->push_opacity(o);
    snapshot_child(content_, snapshot);
    snapshot->pop();
}

}  // namespace lumbra
