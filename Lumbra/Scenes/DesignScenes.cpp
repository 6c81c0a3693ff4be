/*
 * Builds sample windows of the design system's tokens and components, for pictures and for looking
 * at by hand. The scene list at the end holds builder functions, so no widget exists until a
 * scene's build function runs. Two builders fill a plain window with one vertical page of managed
 * widgets, and a third wraps the app's own gallery window. Each window comes from a bare new and
 * passes to whoever called the builder, while the widgets inside belong to their parents and go
 * with them.
 */
#include "Scenes/DesignScenes.h"

#include <gtkmm.h>

#include "Components/AccentPill.h"
#include "Components/Badge.h"
#include "Components/Chip.h"
#include "Components/ControlIcon.h"
#include "Components/Dot.h"
#include "Components/FieldChrome.h"
#include "Components/GlassSurface.h"
#include "Components/Grabber.h"
#include "Components/LetterTile.h"
#include "Components/SkeletonPulse.h"
#include "Components/TokenLabel.h"
#include "Icons/IconLabel.h"
#include "Tokens/Radius.h"
#include "Icons/IconImage.h"
#include "Shell/GalleryWindow.h"
#include "Tokens/Palette.h"
#include "Tokens/Spacing.h"
#include "Tokens/Typography.h"

namespace lumbra::DesignScenes {

namespace {

// The label is managed but has no parent yet, so the caller must put it into a container, which
// then owns it. Returning a reference lets the caller adjust it first, as is done for the icon
// names and the sample field.
Gtk::Label& label(const std::string& text, const FontToken& font, const DynamicColor& color) {
    return *Gtk::make_managed<TokenLabel>(text, font, color);
}

Gtk::Window* typeAndIcons() {
    auto* window = new Gtk::Window();
    window->set_title("Type and icons");
    window->add_css_class("lumbra-ground");
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, Spacing::pt24);
    page->set_margin(Spacing::gutter);

    auto* type = Gtk::make_managed<Gtk::Grid>();
    type->set_row_spacing(Spacing::pt8);
    type->set_column_spacing(Spacing::pt16);
    int row = 0;
    // Both cells of a token share one row because the increment sits in the second attach: the
    // first token takes row 0 in columns 0 and 1, the next takes row 1. Moving the increment to
    // the first attach would set each sample a row below its name.
    for (const auto& token : Typography::all) {
        type->attach(label(token.name, Typography::monoSmall, Palette::textMuted), 0, row);
        type->attach(label("Projects, chats and a toolbox", token, Palette::text), 1, row++);
    }
    page->append(*type);

    // Sizes: the three icon sizes, then icons that follow the font of their text.
    auto* sizes = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, Spacing::pt16);
    for (auto size : Typography::iconSizes) {
        auto* icon = Gtk::make_managed<IconImage>(Iconoir::folder, Typography::points(size));
        icon->add_css_class("fg-text");
        sizes->append(*icon);
    }
    // These icons are given no point size. The font class goes on the box around the pair, so the
    // icon and the label inherit the same font; on the label alone it would not reach the icon.
    for (const auto* font : {&Typography::caption, &Typography::body, &Typography::sectionTitle, &Typography::screenTitle}) {
        auto* pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, Spacing::pt4);
        pair->add_css_class(font->cssClass());
        pair->add_css_class("fg-text");
        pair->append(*Gtk::make_managed<IconImage>(Iconoir::chatBubble));
        pair->append(*Gtk::make_managed<Gtk::Label>(font->name));
        sizes->append(*pair);
    }
    page->append(*sizes);

    constexpr int columns = 7;
    auto* icons = Gtk::make_managed<Gtk::Grid>();
    icons->set_row_spacing(Spacing::pt12);
    icons->set_column_spacing(Spacing::pt8);
    // Equal columns keep the icons evenly spaced although their file names differ in length.
    icons->set_column_homogeneous(true);
    int index = 0;
    for (auto icon : iconoir::allCases()) {
        auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, Spacing::pt6);
        auto* image = Gtk::make_managed<IconImage>(icon, Typography::points(IconSize::regular));
        image->add_css_class("fg-textSecondary");
        cell->append(*image);
        auto& name = label(std::string(iconoir::fileName(icon)), Typography::caption, Palette::textMuted);
        // The label can be wider than its text, as the cell stretches it to the column's width;
        // this centres the name under its icon.
        name.set_xalign(0.5);
        cell->append(name);
        // Fills the grid row by row from one running index: with 7 columns, index 6 lands in
        // column 6 of row 0, index 7 in column 0 of row 1, and index 16 in column 2 of row 2.
        icons->attach(*cell, index % columns, index / columns);
        ++index;
    }
    page->append(*icons);
    window->set_child(*page);
    return window;
}

// The pieces the gallery doesn't show: letter tiles, control icons, the accent pill, the
// grabber, a hollow dot, a skeleton, a focused large field, glass on frosted glass and a
// lifted card.
Gtk::Window* components() {
    auto* window = new Gtk::Window();
    window->set_title("Components");
    window->add_css_class("lumbra-ground");
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, Spacing::pt24);
    page->set_margin(Spacing::gutter);
    // Appends the new line to the page before returning it, so lines stand in the order of the
    // calls and the caller only fills them. Groups built without this helper have to be appended
    // to the page by hand.
    auto row = [&] {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, Spacing::pt16);
        line->set_valign(Gtk::Align::CENTER);
        page->append(*line);
        return line;
    };

    auto* tiles = row();
    tiles->append(*Gtk::make_managed<LetterTile>("LU", Palette::clay, 40));
    tiles->append(*Gtk::make_managed<LetterTile>("AB", Palette::teal, 20));
    tiles->append(*Gtk::make_managed<LetterTile>("CD", Palette::blue, 18));
    tiles->append(*Gtk::make_managed<LetterTile>("EF", Palette::amber, 40, std::nullopt, true));
    tiles->append(*Gtk::make_managed<LetterTile>("", Palette::amber, 40, std::string("plus")));
    tiles->append(*Gtk::make_managed<Dot>(Palette::green, 8, true));
    tiles->append(*Gtk::make_managed<Dot>(Palette::danger, 12, true));
    tiles->append(*Gtk::make_managed<IconLabel>("Projects", Iconoir::folder));

    auto* icons = row();
    icons->append(*Gtk::make_managed<ControlIcon>("xmark"));
    // Walks the list of tones, so a tone added there shows up here too. The size, weight and
    // colour are spelled out only because the tone comes after them in the argument list.
    for (auto tone : glassTone::allCases)
        icons->append(*Gtk::make_managed<ControlIcon>("plus", IconSize::regular, Pango::Weight::SEMIBOLD, Palette::text, tone));
    auto* disabled = Gtk::make_managed<ControlIcon>("globe", IconSize::small, Pango::Weight::SEMIBOLD, Palette::textMuted,
                                                    GlassTone::plain, 32);
    disabled->set_sensitive(false);
    icons->append(*disabled);
    icons->append(*Gtk::make_managed<AccentPill>(*Gtk::make_managed<Gtk::Label>("Approve plan"), 28));

    auto* frosted = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, Spacing::pt12);
    // A vertical box stretches its children to its full width by default; aligning to the start
    // keeps the panel as wide as its content.
    frosted->set_halign(Gtk::Align::START);
    auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, Spacing::pt12);
    panel->add_css_class("components-panel");
    // On frosted glass: plain chips take the frosted piece, the others a wash.
    panel->append(*Gtk::make_managed<Chip>(*Gtk::make_managed<Gtk::Label>("Plain"), ChipStyle::strip, false));
    panel->append(*Gtk::make_managed<Chip>(*Gtk::make_managed<Gtk::Label>("Selected"), ChipStyle::strip, true));
    panel->append(*Gtk::make_managed<Badge>("Accent"));
    GlassSurface::apply(*panel, GlassTone::frosted, GlassShape::rounded(Radius::lg), false);
    frosted->append(*panel);
    page->append(*frosted);

    auto* lifted = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, Spacing::pt12);
    lifted->set_halign(Gtk::Align::START);
    lifted->append(*Gtk::make_managed<Chip>(*Gtk::make_managed<Gtk::Label>("Lifted card"), ChipStyle::tile, false));
    lifted->append(*Gtk::make_managed<Badge>("accent"));
    GlassSurface::apply(*lifted, GlassTone::plain, GlassShape::rounded(Radius::lg), false);
    GlassSurface::setLifted(*lifted, true, true);
    page->append(*lifted);

    auto* fields = row();
    auto& address = label("Relay address", Typography::body, Palette::text);
    // At least 280 wide, whatever the text needs; -1 leaves the height to the label.
    address.set_size_request(280, -1);
    fields->append(*Gtk::make_managed<FieldChrome>(address, FieldSize::large, true));
    auto& loading = label("Loading the chat's title", Typography::rowTitle, Palette::text);
    auto* skeleton = Gtk::make_managed<SkeletonPulse>(loading, "Loading");
    // Without this the skeleton would be stretched to the height of the line, which the large
    // field beside it can set.
    skeleton->set_valign(Gtk::Align::CENTER);
    fields->append(*skeleton);
    // Goes straight onto the page rather than into a line, so it is offered the page's whole
    // width.
    page->append(*Gtk::make_managed<Grabber>("Resize", nullptr));
    window->set_child(*page);
    return window;
}

// The gallery with its header switch on `appearance`, tall enough to show the whole page.
Scene gallery(const char* name, Appearance appearance) {
    // The appearance is captured by value because the builder runs long after this function has
    // returned.
    return {name, 1000, 1900, [appearance] {
                auto* window = new GalleryWindow();
                // Set before the window is handed back, so its first frame already has the chosen
                // appearance.
                window->gallery().setAppearance(appearance);
                return static_cast<Gtk::Window*>(window);
            }};
}

}  // namespace

std::vector<Scene> all() {
    // Each entry gives name, width, height and builder. None sets a ready check, so a picture of
    // these scenes doesn't wait for one. Names have to differ from those of other scenes, since
    // lookup by name stops at the first match.
    return {{"type-and-icons", 1040, 1000, typeAndIcons},
            {"components", 900, 520, components},
            gallery("gallery-auto", Appearance::system),
            gallery("gallery-light", Appearance::light),
            gallery("gallery-dark", Appearance::dark)};
}

}  // namespace lumbra::DesignScenes
