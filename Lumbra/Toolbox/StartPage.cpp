/*
 * Builds a centred notice with a title, a hint and a row of port buttons, and passes the port of a
 * clicked button to the callback given at construction. It loads nothing itself; the owner of the
 * callback decides what a port leads to.
 */
#include "Toolbox/StartPage.h"

#include <gtkmm/label.h>

#include "ChatScreen/CardButton.h"
#include "Toolbox/PaneNotice.h"
#include "Toolbox/BrowserPane.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

StartPage::StartPage(std::function<void(const std::string&)> open)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12), open_(std::move(open)) {
    add_css_class("browser-start-page");
    auto* centre = &paneNotice(*this, Iconoir::globe);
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
        // The label reads "localhost:" plus the port, but the callback gets the bare port. The
        // lambda keeps only the pointer, so the characters in the port list must outlive the
        // button.
        auto* button = Gtk::make_managed<CardButton>(std::string("localhost:") + port, false, [this, port] {
            if (open_) open_(port);
        });
        // Stays null if the port list is empty, and firstControl() dereferences it.
        if (!first_) first_ = button;
        servers->append(*button);
    }
    centre->append(*servers);
}

}  // namespace lumbra
