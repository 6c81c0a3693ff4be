/*
 * Makes the caller's box fill its pane and returns a new centred column inside it, ready for text
 * under the icon.
 */
#include "Toolbox/PaneNotice.h"

#include "Icons/IconImage.h"
#include "Tokens/Palette.h"

namespace lumbra {

Gtk::Box& paneNotice(Gtk::Box& area, Iconoir icon) {
    area.add_css_class("bg-" + std::string(Palette::ground.name));
    area.set_hexpand(true);
    area.set_vexpand(true);
    // Managed widgets belong to their parent, so the returned reference lasts while `area` keeps
    // the column.
    auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    centre->set_valign(Gtk::Align::CENTER);
    centre->set_halign(Gtk::Align::CENTER);
    centre->set_vexpand(true);
    auto* image = Gtk::make_managed<IconImage>(icon, 28);
    image->add_css_class("fg-" + std::string(Palette::textFaint.name));
    image->set_halign(Gtk::Align::CENTER);
    centre->append(*image);
    area.append(*centre);
    return *centre;
}

}  // namespace lumbra
