// A widget's context menu on a real display, opened and chosen from with real clicks.
#include <gtest/gtest.h>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm.h>

#include "ChatScreen/WidgetSupport.h"
#include "Shell/ContextMenu.h"

namespace lumbra {
namespace {

using namespace test;

// Clicks the centre of `widget` with the pointer's `button` ("1" primary, "3" secondary).
bool clickWith(Gtk::Widget& widget, const char* button) {
    auto arguments = pointerTo(widget);
    if (arguments.empty()) return false;
    arguments.insert(arguments.end(), {"click", button});
    return xdotool(arguments);
}

// A row whose own menu removes it, as a chat's "Delete Chat" does: the row goes, its
// menu is let go with it, and the menu closing afterwards touches nothing that has gone.
// A menu left on the freed row reaches it and raises a critical, which fails the suite's
// tests.
TEST(ContextMenu, AnItemThatRemovesItsWidgetLetsTheMenuGoWithIt) {
    GtkSession::get();
    Gtk::Window window;
    window.set_default_size(320, 240);
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* row = Gtk::make_managed<Gtk::Button>("Old idea");
    row->set_vexpand(true);
    list->append(*row);
    window.set_child(*list);
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("remove", [list, row] { list->remove(*row); });
    row->insert_action_group("row", actions);
    ContextMenu::attach(*row, [] {
        auto menu = Gio::Menu::create();
        menu->append("Remove", "row.remove");
        return menu;
    });
    gpointer rowLeft = row->gobj();
    g_object_add_weak_pointer(G_OBJECT(rowLeft), &rowLeft);
    ASSERT_TRUE(present(window));

    ASSERT_TRUE(clickWith(*row, "3"));
    Gtk::PopoverMenu* menu = nullptr;
    Gtk::Label* item = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
        menu = findWidget<Gtk::PopoverMenu>(*row);
        item = menu ? findWidget<Gtk::Label>(*menu, [](Gtk::Label& label) { return label.get_text() == "Remove"; })
                    : nullptr;
        return item && item->get_mapped() && item->get_width() > 0;
    })) << "the menu never showed its item";
    ASSERT_TRUE(nextFrame(GTK_WIDGET(menu->gobj())));
    gpointer menuLeft = menu->gobj();
    g_object_add_weak_pointer(G_OBJECT(menuLeft), &menuLeft);

    // The item closes the menu, which queues letting it go, then removes the row.
    ASSERT_TRUE(clickWith(*item, "1"));
    EXPECT_TRUE(runLoopUntil([&] { return !rowLeft; })) << "the row is still there";
    EXPECT_EQ(list->get_first_child(), nullptr);
    // What the closed menu queued has run by the frames after.
    ASSERT_TRUE(nextFrame(GTK_WIDGET(window.gobj()), 2));
    if (menuLeft) {
        EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(menuLeft)), nullptr) << "the menu still hangs on the gone row";
        g_object_remove_weak_pointer(G_OBJECT(menuLeft), &menuLeft);
    }
}

}  // namespace
}  // namespace lumbra
