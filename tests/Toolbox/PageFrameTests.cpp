#include <gtest/gtest.h>

#include "App/ModelFixture.h"  // before the X11 headers of the display helpers
#include "Toolbox/PageSupport.h"

#include "Pages/PageFrame.h"
#include "Toolbox/ModelOnScreen.h"

using namespace lumbra;

namespace {

// A page gives the keyboard up only in the direction of the Tab the person pressed in it,
// once for that key: whatever else asks, the keyboard stays in the page.
TEST(PageFrame, LetsTheKeyboardGoOnlyWithThePersonsOwnTab) {
    using Tab = PageFrame::LastTab;
    struct Case {
        GtkDirectionType direction;
        std::optional<Tab> tab;
        bool letsGo;
    } cases[] = {
        {GTK_DIR_TAB_FORWARD, Tab{false, false}, true},
        {GTK_DIR_TAB_BACKWARD, Tab{true, false}, true},
        {GTK_DIR_TAB_FORWARD, std::nullopt, false},   // no Tab since the keyboard came in
        {GTK_DIR_TAB_BACKWARD, Tab{false, false}, false},
        {GTK_DIR_TAB_FORWARD, Tab{true, false}, false},
        {GTK_DIR_TAB_FORWARD, Tab{false, true}, false},  // that Tab has moved it already
        {GTK_DIR_DOWN, Tab{false, false}, false},
        {GTK_DIR_LEFT, Tab{true, false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageFrame::letsGo(c.direction, c.tab), c.letsGo)
            << c.direction << " " << (c.tab ? int(c.tab->backward) * 2 + int(c.tab->used) : -1);
}

// A page of words only, framed between two buttons, alone in a window.
class PageFrameOnScreen : public test::ModelOnScreen {
protected:
    WebKitWebView* page = nullptr;
    Gtk::Button* above = nullptr;
    Gtk::Button* below = nullptr;

    void show() {
        page = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
        bool loaded = false;
        g_signal_connect(page, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                         }), &loaded);
        webkit_web_view_load_html(page, "<!doctype html><p>Words, and nothing to press.</p>", "about:blank");
        window = new Gtk::Window();
        window->set_default_size(400, 400);
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        above = Gtk::make_managed<Gtk::Button>("Above");
        below = Gtk::make_managed<Gtk::Button>("Below");
        column->append(*above);
        column->append(*Gtk::make_managed<PageFrame>(*Glib::wrap(GTK_WIDGET(page))));
        column->append(*below);
        window->set_child(*column);
        ASSERT_TRUE(test::present(*window));
        ASSERT_TRUE(test::runLoopUntil([&] { return loaded; }));
        g_signal_handlers_disconnect_by_data(page, &loaded);
    }
    void TearDown() override {
        ModelOnScreen::TearDown();
        if (page) g_object_unref(page);
    }
    bool pageHasKeyboard() { return window->get_focus() == Glib::wrap(GTK_WIDGET(page)); }
};

// Tab out of a page the keyboard has rested in (GTK's ring from the key that brought it
// there has gone) lands on the next control with the ring, as any Tab does.
TEST_F(PageFrameOnScreen, TabOutOfThePageShowsTheRingWhereItLands) {
    show();
    above->grab_focus();
    ASSERT_TRUE(test::pressKeys("Tab"));
    ASSERT_TRUE(test::runLoopUntil([&] { return pageHasKeyboard(); }));
    // The person reads the page: GTK's ring goes.
    ASSERT_TRUE(test::runLoopUntil([&] { return !window->get_focus_visible(); }));
    test::RingWatch ring(*window, test::RingWatch::on(*window, *below));
    ASSERT_TRUE(test::pressKeys("Tab"));
    ASSERT_TRUE(test::runLoopUntil([&] { return window->get_focus() == below; }));
    EXPECT_TRUE(ring.waitSeen());
}

}  // namespace
