// The display tests' check of the keyboard's focus ring, on controls that look like a ring
// without one: it counts a ring only where the control differs from itself without the
// keyboard.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include "DesignDisplay.h"
#include "Styles/StyleSheet.h"
#include "common/FocusRingCheck.h"

using namespace lumbra;
using namespace lumbra::test;

TEST(FocusRingCheck, CountsARingOnlyWhereTheControlDiffersWithoutTheKeyboard) {
    startDesignDisplay();
    // A button whose border is a point of the ring's colour, as a selected chip's might be.
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(StyleSheet::compile("button.ring-coloured { border: 1px solid " +
                                                 StyleSheet::reference(FocusRing::color) + "; }"));
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    Gtk::Window window;
    window.set_default_size(400, 200);
    Gtk::Box box(Gtk::Orientation::HORIZONTAL, 24);
    box.set_margin(24);
    Gtk::Button plain("Plain"), bordered("Bordered");
    bordered.add_css_class("ring-coloured");
    for (auto* button : {&plain, &bordered}) {
        button->set_valign(Gtk::Align::CENTER);
        box.append(*button);
    }
    window.set_child(box);
    window.present();
    ASSERT_TRUE(drawn(GTK_WIDGET(bordered.gobj())));

    struct Row {
        const char* what;
        Gtk::Button* focused;
        Gtk::Button* checked;
        bool ring;
    } rows[] = {
        {"a focused button", &plain, &plain, true},
        {"the button beside it, its border in the ring's colour", &plain, &bordered, false},
        {"that button focused", &bordered, &bordered, true},
        {"the plain one beside it", &bordered, &plain, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.focused->grab_focus());
        if (row.ring) {
            EXPECT_TRUE(runLoopUntil([&] { return showsFocusRing(*row.checked); }, eventWait));
        } else {
            // Drawn twice over with the ring round the focused button, each time nothing
            // round this one.
            for (int look = 0; look < 2; ++look) EXPECT_FALSE(showsFocusRing(*row.checked));
        }
        EXPECT_EQ(window.get_focus(), row.focused) << "the check gives the focus back";
    }
}
