/*
 * Shows a row of segments of which the one matching the bound selection is lit. The binding holds
 * the truth: a click writes the option's id to it, and refresh() then reads it back and tells each
 * segment whether it is selected. A segment turns that into a value between 0 and 1, animated or
 * at once, and paint() derives the capsule's opacity and the content's colour from it. Options and
 * segments share their order, so one index serves both lists.
 */
#include "Components/SegmentSwitch.h"

#include <algorithm>
#include <cmath>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include "Components/GlassSurface.h"
#include "Components/Surface.h"
#include "Icons/IconImage.h"
#include "Icons/SymbolIcon.h"
#include "Styles/AppearanceScope.h"
#include "Tokens/MotionAnimation.h"
#include "Tokens/Palette.h"
#include "Tokens/Size.h"
#include "Tokens/Typography.h"
#include "Styles/Accessibility.h"

namespace lumbra {

namespace {

const WidgetClass::Info info{"segment-switch", GTK_ACCESSIBLE_ROLE_GROUP};

// Pango takes colour channels from 0 to 65535, so 0.5 becomes 32768. The clamp keeps a stray value
// from wrapping round in 16 bits.
guint16 channel(double component) { return static_cast<guint16>(std::lround(std::clamp(component, 0.0, 1.0) * 65535)); }

}  // namespace

// One segment: a chrome-less button whose capsule and label colour follow its
// selectedness, from 0 (not selected) to 1 (selected).
class SegmentSwitch::Segment : public Gtk::Button {
public:
    explicit Segment(const SegmentOption& option) {
        add_css_class("lumbra-button");
        add_css_class("segment");
        set_size_request(-1, static_cast<int>(Size::segment));
        Accessibility::setLabel(*this, option.label);
        // The capsule is the overlay's main child and so lies behind the icon or label. Being
        // empty it has no size of its own, which is why the content added on top is told to count
        // in the measuring.
        GlassSurface::apply(capsule_, GlassTone::plain, GlassShape::capsule(), true);
        overlay_.set_child(capsule_);
        // A missing symbol, or one that symbolIcon does not find, falls back to the text. The
        // accessible label is set in either case.
        if (auto icon = option.symbol ? symbolIcon(*option.symbol) : std::nullopt) {
            symbol_.emplace(*icon, IconImage::edgeFor(13));
            symbol_->set_size_request(36, -1);
            overlay_.add_overlay(*symbol_);
            overlay_.set_measure_overlay(*symbol_, true);
        } else {
            label_.set_text(option.label);
            label_.add_css_class(Typography::captionBold.cssClass());
            label_.set_margin_start(10);
            label_.set_margin_end(10);
            overlay_.add_overlay(label_);
            overlay_.set_measure_overlay(label_, true);
        }
        set_child(overlay_);
        // Colours resolve against the window: again once there is one, and when it changes.
        signal_map().connect(sigc::mem_fun(*this, &Segment::paint));
        AppearanceScope::changed().connect(sigc::mem_fun(*this, &Segment::paint));
    }

    double selectedness() const { return value_; }

    // Moves to `selected`, animated unless told otherwise.
    void show(bool selected, bool animated) {
        double target = selected ? 1 : 0;
        Accessibility::setSelected(*this, selected);
        // The comparison is with the target, not the current value, so repeating a request while
        // its animation runs does not start it again.
        if (target == target_) return;
        target_ = target;
        if (!animated) {
            animation_.reset();
            value_ = target;
            paint();
            return;
        }
        // Starting from the current value lets a change of mind turn smoothly: a segment that is
        // fading in and has reached 0.4 fades out from 0.4.
        animation_ = Motion::quick.animate(*this, value_, target, [this](double v) {
            value_ = v;
            paint();
        });
    }

private:
    void paint() {
        double v = std::clamp(value_, 0.0, 1.0);
        capsule_.set_opacity(v);
        auto from = AppearanceScope::resolve(*this, Palette::mutedText);
        auto to = AppearanceScope::resolve(*this, Palette::text);
        if (symbol_) {
            // The icon takes its colour from a class and cannot be blended here, so it switches
            // halfway through, while the capsule fades evenly.
            symbol_->remove_css_class(v >= 0.5 ? "fg-textMuted" : "fg-text");
            symbol_->add_css_class(v >= 0.5 ? "fg-text" : "fg-textMuted");
            return;
        }
        Pango::AttrList attributes;
        // Each channel is mixed in a straight line: from 0.4 to 0.8 at v = 0.25 gives 0.5.
        auto color = Pango::Attribute::create_attr_foreground(channel(from.red + (to.red - from.red) * v),
                                                              channel(from.green + (to.green - from.green) * v),
                                                              channel(from.blue + (to.blue - from.blue) * v));
        attributes.insert(color);
        label_.set_attributes(attributes);
    }

    Gtk::Overlay overlay_;
    Gtk::Box capsule_;
    Gtk::Label label_;
    std::optional<IconImage> symbol_;
    // The target starts at -1, which matches neither state, so the first show() always goes
    // through, even for an unselected segment.
    double value_ = 0, target_ = -1;
    // Members are destroyed in reverse order, so the animation goes first, before the value and
    // the widgets that its callback uses.
    std::unique_ptr<MotionAnimation> animation_;
};

SegmentSwitch::SegmentSwitch(const std::string& title, Binding selection, std::vector<SegmentOption> options)
    : Glib::ObjectBase("LumbraSegmentSwitch"),
      WidgetClass(info),
      Gtk::Box(Gtk::Orientation::HORIZONTAL, 2),
      selection_(std::move(selection)),
      options_(std::move(options)) {
    add_css_class("segment-switch");
    Surface::apply(*this, Palette::field, Palette::border, GlassShape::capsule());
    set_halign(Gtk::Align::CENTER);
    Accessibility::setLabel(*this, title);
    for (const auto& option : options_) {
        auto segment = std::make_unique<Segment>(option);
        // The id is copied into the handler, which outlives the loop.
        segment->signal_clicked().connect([this, id = option.id] {
            selection_.set(id);
            // Reading the binding back, instead of lighting the clicked segment directly, keeps
            // the display true to what the binding holds after the write.
            refresh();
        });
        append(*segment);
        segments_.push_back(std::move(segment));
    }
    auto current = selection_.get();
    // The first state is set without animation. If no option has the current id, no segment is
    // lit.
    for (std::size_t i = 0; i < options_.size(); ++i) segments_[i]->show(options_[i].id == current, false);
}

// Defined here because destroying the owned segments needs the complete Segment class.
SegmentSwitch::~SegmentSwitch() = default;

void SegmentSwitch::refresh() {
    auto current = selection_.get();
    // Each segment is told, and those whose state has not changed start no animation.
    for (std::size_t i = 0; i < options_.size(); ++i) segments_[i]->show(options_[i].id == current, true);
}

// Asks the binding, not the segments, so the answer does not wait for an animation. The first
// match wins, and an id that no option has gives nullopt.
std::optional<std::size_t> SegmentSwitch::selectedIndex() const {
    auto current = selection_.get();
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i].id == current) return i;
    return std::nullopt;
}

}  // namespace lumbra
