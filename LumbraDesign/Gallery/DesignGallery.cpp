/*
 * Builds a scrolling page that shows the design tokens, sample components and icons in titled
 * sections. The constructor builds it all once, each section method returning a managed widget
 * that the page takes in. The header's switch writes appearance_ through its binding and then has
 * the colour scheme set on the window; setAppearance does the same from code and refreshes the
 * switch as well.
 */
#include "Gallery/DesignGallery.h"

#include <adwaita.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "Components/Badge.h"
#include "Components/Chip.h"
#include "Components/Dot.h"
#include "Components/FieldChrome.h"
#include "Components/IntentChip.h"
#include "Components/LabelDivider.h"
#include "Components/LayerGlyphView.h"
#include "Components/Overline.h"
#include "Components/PrimaryButton.h"
#include "Components/PulseDot.h"
#include "Components/SegmentSwitch.h"
#include "Components/Surface.h"
#include "Components/TokenLabel.h"
#include "Components/WrapRow.h"
#include "Icons/IconImage.h"
#include "Styles/AppearanceScope.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"
#include "Tokens/Spacing.h"

namespace lumbra {

namespace {

// This helper and the two below return managed widgets: the container a widget is added to owns
// it, so each result has to be added to one.
Gtk::Label& text(const std::string& content, const FontToken& font, const DynamicColor& color) {
    return *Gtk::make_managed<TokenLabel>(content, font, color);
}

Gtk::Box& column(double spacing) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, static_cast<int>(spacing));
    box->set_halign(Gtk::Align::FILL);
    return *box;
}

Gtk::Box& row(double spacing) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, static_cast<int>(spacing));
    box->set_halign(Gtk::Align::START);
    return *box;
}

// `content` in a frame at most `maxWidth` wide, the frame at the leading edge.
Gtk::Widget& frame(Gtk::Widget& content, double maxWidth) {
    auto* clamp = ADW_CLAMP(adw_clamp_new());
    adw_clamp_set_maximum_size(clamp, static_cast<int>(maxWidth));
    // With the threshold equal to the maximum, the content gets the full width right up to the
    // limit instead of easing towards it: for a limit of 480, a space of 400 gives 400 and one of
    // 700 gives 480.
    adw_clamp_set_tightening_threshold(clamp, static_cast<int>(maxWidth));
    adw_clamp_set_child(clamp, content.gobj());
    auto* wrapped = Glib::wrap(GTK_WIDGET(clamp));
    // A clamp centres its child in spare width. Aligned to the start, the clamp takes no more than
    // its natural width, so the content stays at the leading edge.
    wrapped->set_halign(Gtk::Align::START);
    return *wrapped;
}

// Cuts off any fraction: 6.5 would read 6.
std::string whole(double value) { return std::to_string(static_cast<long>(value)); }

// Both closures hold `value` by reference, so it must outlive the switch. An id that fromRawValue
// does not know leaves the value as it was, but `changed` still runs.
SegmentSwitch::Binding bind(Appearance& value, std::function<void()> changed = {}) {
    return {[&value] { return std::string(appearance::rawValue(value)); },
            [&value, changed](const std::string& id) {
                if (auto chosen = appearance::fromRawValue(id)) value = *chosen;
                if (changed) changed();
            }};
}

// The id is the raw value because bind() compares and looks up selections in that form; with any
// other id the switch would show nothing selected.
std::vector<SegmentOption> appearanceOptions() {
    std::vector<SegmentOption> options;
    for (auto value : appearance::allCases)
        options.push_back({std::string(appearance::rawValue(value)), std::string(appearance::label(value)), std::nullopt});
    return options;
}

}  // namespace

const std::vector<std::pair<std::string, DynamicColor>>& DesignGallery::paletteList() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::pair<std::string, DynamicColor>> list = [] {
        std::vector<std::pair<std::string, DynamicColor>> out;
        for (const auto& token : Palette::all) {
            std::string name = token.name;
            // The text shades ("amberText") show where they are used, not as swatches.
            if (name == "blueTrack" || name == "onDanger" || name == "onAccent" || name == "shadow" ||
                name.ends_with("Text"))
                continue;
            out.emplace_back(name, token);
        }
        return out;
    }();
    return list;
}

const std::vector<std::pair<std::string, FontToken>>& DesignGallery::typeList() {
    static const std::vector<std::pair<std::string, FontToken>> list = [] {
        std::vector<std::pair<std::string, FontToken>> out;
        // The order here is the order of the rows on the page.
        for (const auto& token : {Typography::screenTitle, Typography::sectionTitle, Typography::rowTitle,
                                  Typography::body, Typography::summary, Typography::footnote, Typography::caption,
                                  Typography::captionBold, Typography::mono, Typography::code})
            out.emplace_back(token.name, token);
        return out;
    }();
    return list;
}

DesignGallery::DesignGallery() {
    add_css_class("bg-ground");
    add_css_class("fg-text");
    // The page cannot scroll sideways, so it has to fit the width it gets; the wrap rows of
    // swatches and icons reflow to do so.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // A scrollbar that is not an overlay takes its own space and so never covers the content.
    set_overlay_scrolling(false);
    auto& page = column(Spacing::pt32);
    page.set_margin(static_cast<int>(Spacing::gutter));
    page.append(header());
    page.append(section("Palette", palette()));
    page.append(section("Type", type()));
    page.append(section("Spacing", spacing()));
    page.append(section("Radius", radius()));
    page.append(section("Components", components()));
    page.append(section("Icons", icons()));
    set_child(frame(page, 960));
    // The window is known once the page is on screen.
    signal_map().connect([this] { applyAppearance(); });
}

// The value is stored first because refresh() makes the switch read it again through the binding.
void DesignGallery::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    if (appearanceSwitch_) appearanceSwitch_->refresh();
    applyAppearance();
}

void DesignGallery::applyAppearance() {
    // Outside a window the cast yields null and nothing happens. The choice stays in appearance_,
    // and the map handler applies it once the page is shown.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
        AppearanceScope::set(*window, appearance::colorScheme(appearance_));
}

Gtk::Widget& DesignGallery::header() {
    auto& box = column(Spacing::pt12);
    box.append(text("Lumbra", Typography::screenTitle, Palette::text));
    box.append(text("The design system the desktop and iPhone apps share.", Typography::body, Palette::textSecondary));
    // The binding has already stored the new value when the callback runs, so the callback only
    // has to apply it. The pointer is kept for setAppearance; the widget itself belongs to its
    // container.
    appearanceSwitch_ = Gtk::make_managed<SegmentSwitch>("Appearance", bind(appearance_, [this] { applyAppearance(); }),
                                                         appearanceOptions());
    box.append(frame(*appearanceSwitch_, 320));
    return box;
}

Gtk::Widget& DesignGallery::section(const std::string& title, Gtk::Widget& content) {
    auto& box = column(Spacing::pt12);
    box.add_css_class("gallery-section");
    box.append(*Gtk::make_managed<Overline>(title, Palette::textMuted));
    box.append(content);
    return box;
}

Gtk::Widget& DesignGallery::palette() {
    auto* wrap = Gtk::make_managed<WrapRow>(Spacing::pt8, Spacing::pt8);
    for (const auto& [name, token] : paletteList()) {
        auto& swatch = column(Spacing::pt4);
        swatch.add_css_class("gallery-swatch");
        // GTK matches a widget's name as its CSS id, so a style rule can pick out a single swatch
        // by its token.
        swatch.set_name(name);
        auto* chip = Gtk::make_managed<Gtk::Box>();
        chip->set_size_request(96, 56);
        chip->set_halign(Gtk::Align::START);
        Surface::apply(*chip, token, Palette::border, GlassShape::rounded(Radius::md));
        swatch.append(*chip);
        swatch.append(text(name, Typography::caption, Palette::textSecondary));
        wrap->append(swatch);
    }
    return *wrap;
}

Gtk::Widget& DesignGallery::type() {
    auto& box = column(Spacing::pt8);
    for (const auto& [name, token] : typeList()) {
        auto& line = row(Spacing::pt16);
        line.add_css_class("gallery-type-row");
        line.set_name(name);
        auto& label = text(name, Typography::monoSmall, Palette::textMuted);
        // A shared minimum width makes the samples start at the same x, as long as no name needs
        // more than 110.
        label.set_size_request(110, -1);
        // Name and sample differ in font size; aligning both on the baseline makes them read as
        // one line.
        label.set_valign(Gtk::Align::BASELINE);
        auto& sample = text("Projects, chats and a toolbox", token, Palette::text);
        sample.set_valign(Gtk::Align::BASELINE);
        line.append(label);
        line.append(sample);
        box.append(line);
    }
    return box;
}

Gtk::Widget& DesignGallery::spacing() {
    auto& box = column(Spacing::pt4);
    for (double value : Spacing::scale) {
        auto& line = row(Spacing::pt12);
        auto& label = text(whole(value), Typography::monoSmall, Palette::textMuted);
        label.set_size_request(28, -1);
        // Replaces the leading alignment set by TokenLabel, so that the numbers line up on their
        // last digit beside the bars.
        label.set_xalign(1);
        auto* bar = Gtk::make_managed<Gtk::Box>();
        bar->add_css_class("bg-amber");
        bar->add_css_class("gallery-spacing-bar");
        bar->set_name(whole(value));
        // The bar is drawn at the true size of its step: a value of 16 gives a bar 16 wide and 8
        // high.
        bar->set_size_request(static_cast<int>(value), 8);
        bar->set_valign(Gtk::Align::CENTER);
        line.append(label);
        line.append(*bar);
        box.append(line);
    }
    return box;
}

Gtk::Widget& DesignGallery::radius() {
    auto& line = row(Spacing::pt12);
    for (double value : Radius::scale) {
        auto& tile = text(whole(value), Typography::monoSmall, Palette::textMuted);
        // Centres the number in the tile, in place of TokenLabel's leading alignment.
        tile.set_xalign(0.5);
        tile.set_size_request(64, 48);
        tile.add_css_class("gallery-radius-tile");
        tile.set_name(whole(value));
        Surface::apply(tile, Palette::surfaceRaised, Palette::borderStrong, GlassShape::rounded(value));
        line.append(tile);
    }
    return line;
}

Gtk::Widget& DesignGallery::components() {
    auto& box = column(Spacing::pt16);
    // Appends straight to the column, so pairs appear in the order of the calls. Both widgets get
    // the same width, sharing at most 480 less the gap between them.
    auto pair = [&](Gtk::Widget& first, Gtk::Widget& second) {
        auto* both = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, static_cast<int>(Spacing::pt12));
        both->set_homogeneous(true);
        both->append(first);
        both->append(second);
        box.append(frame(*both, 480));
    };
    pair(*Gtk::make_managed<PrimaryButton>("Start chat", false, GlassTone::plain, nullptr),
         *Gtk::make_managed<SecondaryButton>("Cancel", GlassTone::plain, nullptr));
    auto* disabled = Gtk::make_managed<PrimaryButton>("Disabled", false, GlassTone::plain, nullptr);
    disabled->set_sensitive(false);
    pair(*Gtk::make_managed<PrimaryButton>("Working", true, GlassTone::plain, nullptr), *disabled);

    auto& samples = row(Spacing::pt12);
    samples.append(*Gtk::make_managed<Chip>(*Gtk::make_managed<Gtk::Label>("Canvas"), ChipStyle::tab, true));
    samples.append(*Gtk::make_managed<Chip>(*Gtk::make_managed<Gtk::Label>("Browser"), ChipStyle::tab, false));
    samples.append(*Gtk::make_managed<Chip>(*Gtk::make_managed<Gtk::Label>("Plan"), ChipStyle::toolTab, false));
    samples.append(*Gtk::make_managed<Badge>("3"));
    auto* dot = Gtk::make_managed<Dot>(Palette::green, 8);
    auto* pulse = Gtk::make_managed<PulseDot>(Palette::amber, 8);
    auto* arc = Gtk::make_managed<SpinningArc>(Palette::blueTrack, Palette::blue, 2);
    arc->set_size_request(20, 20);
    // The casts are needed because a braced list in a range-for must have a single element type,
    // and these are three different classes.
    for (Gtk::Widget* small : {static_cast<Gtk::Widget*>(dot), static_cast<Gtk::Widget*>(pulse),
                               static_cast<Gtk::Widget*>(arc)}) {
        // Without this the row would stretch each of them to the height of its tallest sample.
        small->set_valign(Gtk::Align::CENTER);
        samples.append(*small);
    }
    box.append(samples);

    box.append(*Gtk::make_managed<IntentChip>("list.bullet.clipboard", "Plan mode", "Send without plan mode", nullptr));
    box.append(*Gtk::make_managed<LabelDivider>("Earlier"));
    // Bound to its own value with no callback, so trying this switch leaves the window's
    // appearance alone.
    box.append(frame(*Gtk::make_managed<SegmentSwitch>("Theme", bind(segment_), appearanceOptions()), 320));

    auto& field = text("A field", Typography::body, Palette::textMuted);
    field.set_size_request(320, -1);
    auto* chrome = Gtk::make_managed<FieldChrome>(field, FieldSize::regular, false);
    // Keeps the chrome at the width it asks for; by default the column would stretch it across the
    // page.
    chrome->set_halign(Gtk::Align::START);
    box.append(*chrome);
    return box;
}

Gtk::Widget& DesignGallery::icons() {
    auto* wrap = Gtk::make_managed<WrapRow>(Spacing::pt8, Spacing::pt8);
    for (auto icon : iconoir::allCases()) {
        auto* tile = Gtk::make_managed<Gtk::Box>();
        tile->set_size_request(36, 36);
        tile->add_css_class("gallery-icon");
        tile->add_css_class("fg-textSecondary");
        tile->set_name(std::string(iconoir::fileName(icon)));
        // The tile draws no text, so the tooltip is where a reader finds the icon's file name.
        tile->set_tooltip_text(std::string(iconoir::fileName(icon)));
        Surface::apply(*tile, Palette::surface, Palette::border, GlassShape::rounded(Radius::md));
        auto* image = Gtk::make_managed<IconImage>(icon, 20);
        // Expanding gives the image the whole width of the tile to be centred in; without it the
        // box would leave the image at the leading edge.
        image->set_hexpand(true);
        image->set_halign(Gtk::Align::CENTER);
        image->set_valign(Gtk::Align::CENTER);
        tile->append(*image);
        wrap->append(*tile);
    }
    return *wrap;
}

}  // namespace lumbra
