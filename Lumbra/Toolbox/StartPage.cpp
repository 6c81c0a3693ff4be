#include "Toolbox/StartPage.h"

#include <gtkmm/label.h>

#include "ChatScreen/CardButton.h"
#include "Icons/IconImage.h"
#include "Toolbox/BrowserPane.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

StartPage::StartPage(std::function<void(const std::string&)> open)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12), open_(std::move(open)) {
    add_css_class("browser-start-page");
    add_css_class("bg-" + std::string(Palette::ground.name));
    set_hexpand(true);
    set_vexpand(true);
    auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    centre->set_valign(Gtk::Align::CENTER);
    centre->set_halign(Gtk::Align::CENTER);
    centre->set_vexpand(true);
    auto* globe = Gtk::make_managed<IconImage>(Iconoir::globe, 28);
    globe->add_css_class("fg-" + std::string(Palette::textFaint.name));
    globe->set_halign(Gtk::Align::CENTER);
    centre->append(*globe);
    auto* title = Gtk::make_managed<Gtk::Label>("Open your app");
    title->add_css_class(Typography::rowTitle.cssClass());
    title->add_css_class("fg-" + std::string(Palette::text.name));
    centre->append(*title);
    auto* hint = Gtk::make_managed<Gtk::Label>("Type an address above, or pick a dev server.");
    hint->add_css_class(Typography::caption.cssClass());
    hint->add_css_class("fg-" + std::string(Palette::textMuted.name));
    hint->set_wrap(true);
    hint->set_justify(Gtk::Justification::CENTER);
    centre->append(*hint);
    auto* servers = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    servers->set_halign(Gtk::Align::CENTER);
    for (const char* port : BrowserPane::devServerPorts) {
        servers->append(*Gtk::make_managed<CardButton>(std::string("localhost:") + port, false, [this, port] {
            if (open_) open_(port);
        }));
    }
    centre->append(*servers);
    append(*centre);
}

}  // namespace lumbra
