#include "Scenes/DesignScenes.h"

#include <gtkmm.h>

#include "Icons/IconImage.h"
#include "Tokens/Palette.h"
#include "Tokens/Spacing.h"
#include "Tokens/Typography.h"

namespace lumbra::DesignScenes {

namespace {

Gtk::Label& label(const std::string& text, const FontToken& font, const DynamicColor& color) {
    auto* made = Gtk::make_managed<Gtk::Label>(text);
    made->add_css_class(font.cssClass());
    made->add_css_class(std::string("fg-") + color.name);
    made->set_xalign(0);
    return *made;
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
    icons->set_column_homogeneous(true);
    int index = 0;
    for (auto icon : iconoir::allCases()) {
        auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, Spacing::pt6);
        auto* image = Gtk::make_managed<IconImage>(icon, Typography::points(IconSize::regular));
        image->add_css_class("fg-textSecondary");
        cell->append(*image);
        auto& name = label(std::string(iconoir::fileName(icon)), Typography::caption, Palette::textMuted);
        name.set_xalign(0.5);
        cell->append(name);
        icons->attach(*cell, index % columns, index / columns);
        ++index;
    }
    page->append(*icons);
    window->set_child(*page);
    return window;
}

}  // namespace

std::vector<Scene> all() { return {{"type-and-icons", 1040, 1000, typeAndIcons}}; }

}  // namespace lumbra::DesignScenes
