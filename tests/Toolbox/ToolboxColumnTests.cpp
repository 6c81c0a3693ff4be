#include <gtest/gtest.h>

#include <fstream>

#include "App/ModelFixture.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/WidgetSupport.h"
#include "Components/LayerGlyphView.h"
#include "Components/TokenLabel.h"
#include "Tokens/Palette.h"
#include "common/FocusRingCheck.h"
#include "common/RingWatch.h"
#include "Toolbox/AddMenu.h"
#include "Toolbox/BrowserPane.h"
#include "Toolbox/CanvasPane.h"
#include "Toolbox/EmptyToolbox.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryPane.h"
#include "Toolbox/ModelOnScreen.h"
#include "Toolbox/Placeholder.h"
#include "Toolbox/PlanPane.h"
#include "Toolbox/TabButton.h"
#include "Toolbox/TabStrip.h"
#include "Toolbox/TabStripRules.h"
#include "Toolbox/Toolbox.h"
#include "Toolbox/ToolboxColumn.h"

namespace lumbra {
namespace {

using test::GtkSession;

TEST(TabStripRules, TitlesIconsAndTheCloseButton) {
    struct Case {
        ToolboxTab tab;
        std::string title;
        Iconoir icon;
        const DynamicColor* color;
    };
    const Case cases[] = {
        {ToolboxTab::canvas("Checkout flow"), "Checkout flow", Iconoir::designNib, &Palette::teal},
        {ToolboxTab::canvas("v1.2"), "v1.2", Iconoir::designNib, &Palette::teal},  // a canvas keeps its dots
        {ToolboxTab::plan("fix-login.md"), "fix-login", Iconoir::clipboardCheck, &Palette::amber},
        {ToolboxTab::plan("release.v2.md"), "release.v2", Iconoir::clipboardCheck, &Palette::amber},
        {ToolboxTab::browser(), "Browser", Iconoir::globe, &Palette::textMuted},
        {ToolboxTab::library(), "Library", Iconoir::bookStack, &Palette::textMuted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TabStripRules::title(c.tab), c.title);
        EXPECT_EQ(TabStripRules::icon(c.tab.kind), c.icon) << c.title;
        EXPECT_EQ(&TabStripRules::iconColor(c.tab.kind), c.color) << c.title;
    }
    EXPECT_TRUE(TabStripRules::showsClose(true, false));
    EXPECT_TRUE(TabStripRules::showsClose(false, true));
    EXPECT_FALSE(TabStripRules::showsClose(false, false));
}

TEST(TabStripRules, TheAddMenuOffersEveryCanvasButOnlyTheEightNewestPlans) {
    std::vector<std::string> canvases, plans;
    for (int i = 1; i <= 20; ++i) canvases.push_back("Canvas " + std::to_string(i));
    for (int i = 1; i <= 10; ++i) plans.push_back("plan-" + std::to_string(i) + ".md");
    auto sections = TabStripRules::addMenuSections(canvases, plans);
    ASSERT_EQ(sections.canvases.size(), 20u);
    EXPECT_EQ(sections.canvases.back(), ToolboxTab::canvas("Canvas 20"));
    ASSERT_EQ(sections.plans.size(), 8u);
    EXPECT_EQ(sections.plans.front(), ToolboxTab::plan("plan-1.md"));
    EXPECT_EQ(sections.plans.back(), ToolboxTab::plan("plan-8.md"));

    auto none = TabStripRules::addMenuSections({}, {});
    EXPECT_TRUE(none.canvases.empty());
    EXPECT_TRUE(none.plans.empty());
}

TEST(TabStripRules, TheStripEndsWhereTheWindowsButtonsBegin) {
    // A strip 400 wide from 600 in a 1000-wide window, under buttons 100 wide: 100 kept.
    EXPECT_EQ(TabStripRules::roomForWindowButtons(600, 400, 1000, 100), 100);
    // A strip ending before the buttons keeps nothing; one under them keeps the overlap.
    EXPECT_EQ(TabStripRules::roomForWindowButtons(0, 500, 1000, 100), 0);
    EXPECT_EQ(TabStripRules::roomForWindowButtons(500, 450, 1000, 100), 50);
    // A strip narrower than the buttons gives them all its width, never more.
    EXPECT_EQ(TabStripRules::roomForWindowButtons(950, 50, 1000, 100), 50);
}

// The menu's items as "label; " parts, sections opened by "[title] " or "-- ".
std::string describe(const Glib::RefPtr<Gio::MenuModel>& menu) {
    auto label = [&](int i) {
        auto value = menu->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VariantType("s"));
        return value ? std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get())
                     : std::string();
    };
    std::string out;
    for (int i = 0; i < menu->get_n_items(); ++i) {
        if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION)) {
            auto title = label(i);
            out += title.empty() ? "-- " : "[" + title + "] ";
            out += describe(section);
        } else {
            out += label(i) + "; ";
        }
    }
    return out;
}

// Canvas tabs show their sessions' pages: WebKit needs the fixture's cache folder.
class ToolboxColumnOnScreen : public test::ModelOnScreen {
protected:
    void show() {
        window = new Gtk::Window();
        window->set_default_size(560, 600);
        window->set_child(*ToolboxColumn::make(*model));
        ASSERT_TRUE(test::present(*window));
    }

    // The column takes in changes once the loop is idle.
    static void pump() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // The strip as "*Front Other " (the front tab starred), from the buttons' titles.
    std::string strip() {
        pump();
        auto* found = test::findWidget<TabStrip>(*window);
        if (!found) return "no strip";
        std::string out;
        for (auto* button : found->buttons()) {
            if (button->has_css_class("front")) out += "*";
            out += std::string(test::findWidget<TokenLabel>(*button)->get_text()) + " ";
        }
        return out;
    }

    template <typename T>
    T* find() {
        pump();
        return test::findWidget<T>(*window);
    }

    TabButton* tabButton(const std::string& title) {
        return test::findWidget<TabButton>(
            *window, [&](TabButton& b) { return TabStripRules::title(b.tab()) == title; });
    }
    // Whether the tab's button lies whole inside the strip's visible part.
    bool inView(const std::string& title) {
        auto* strip = find<TabStrip>();
        auto* button = tabButton(title);
        graphene_rect_t bounds;
        auto& scroller = const_cast<SideScroller&>(strip->scroller());
        if (!button || !gtk_widget_compute_bounds(GTK_WIDGET(button->gobj()), scroller.gobj(), &bounds)) return false;
        return bounds.origin.x >= 0 && bounds.origin.x + bounds.size.width <= scroller.get_width() + 0.5;
    }
    static Gtk::Button& closeButton(TabButton& button) {
        return *test::findWidget<Gtk::Button>(button, [](Gtk::Button& b) { return b.has_css_class("tab-close"); });
    }
};

TEST_F(ToolboxColumnOnScreen, FollowsTheSelectionFromThePlaceholderToAProjectsToolbox) {
    show();
    auto* placeholder = find<Placeholder>();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(test::findWidget<TokenLabel>(*placeholder)->get_text(), "Add a project to use its toolbox");
    EXPECT_EQ(strip(), "no strip");

    // A project without canvases: only the add button, and the empty toolbox.
    auto shop = addRepository("shop");
    EXPECT_EQ(strip(), "");
    ASSERT_TRUE(find<EmptyToolbox>());
    test::emitClicked(*test::findWidget<CardButton>(*find<EmptyToolbox>()));
    ASSERT_TRUE(test::runLoopUntil([&] { return strip() == "*Canvas "; })) << strip();
    EXPECT_FALSE(find<EmptyToolbox>());
    EXPECT_FALSE(find<Placeholder>());
    ASSERT_TRUE(find<CanvasPane>());
    EXPECT_EQ(find<CanvasPane>()->session().name(), "Canvas");

    // Another project shows its own toolbox; coming back finds the first one as it was.
    model->toolbox(shop).open(ToolboxTab::library());
    addRepository("blog", {"Home"});
    EXPECT_EQ(strip(), "*Home ");
    model->selectedProjectID.set(shop.id);
    EXPECT_EQ(strip(), "Canvas *Library ");
    EXPECT_TRUE(find<LibraryPane>());
}

TEST_F(ToolboxColumnOnScreen, TabsComeForwardByClickAndCloseToTheirNeighbour) {
    auto shop = addRepository("shop", {"Home", "Cart", "About"});
    show();
    auto& toolbox = model->toolbox(shop);
    EXPECT_EQ(strip(), "*About Cart Home ");
    for (auto* button : find<TabStrip>()->buttons())
        EXPECT_EQ(closeButton(*button).get_opacity(), button->tab() == ToolboxTab::canvas("About") ? 1 : 0)
            << TabStripRules::title(button->tab());

    auto* cart = tabButton("Cart");
    auto& cartSession = toolbox.canvasSession("Cart");
    auto& homeSession = toolbox.canvasSession("Home");
    test::emitClicked(*test::findWidget<Gtk::Button>(*cart));
    EXPECT_EQ(strip(), "About *Cart Home ");
    EXPECT_EQ(closeButton(*cart).get_opacity(), 1);
    EXPECT_EQ(tabButton("Cart"), cart) << "the buttons of tabs that stay are kept";
    EXPECT_EQ(&toolbox.canvasSession("Cart"), &cartSession) << "switching tabs keeps the pages";

    test::emitClicked(closeButton(*cart));
    EXPECT_EQ(strip(), "About *Home ");
    EXPECT_EQ(&toolbox.canvasSession("Home"), &homeSession);
    // Closing a tab behind the front one leaves the front alone.
    test::emitClicked(closeButton(*tabButton("About")));
    EXPECT_EQ(strip(), "*Home ");
    test::emitClicked(closeButton(*tabButton("Home")));
    EXPECT_EQ(strip(), "");
    EXPECT_TRUE(find<EmptyToolbox>());
}

// Eight tabs in a narrow column: the front tab is always whole in view, the cut edges fade.
TEST_F(ToolboxColumnOnScreen, TheFrontTabIsScrolledWholeIntoViewAndTheCutEdgesFade) {
    auto shop = addRepository("shop", {"Checkout", "Product page", "Order history"});
    show();
    auto& toolbox = model->toolbox(shop);
    for (auto* plan : {"fix-the-cart-total.md", "cart-redesign.md", "cache-price-lookups.md"})
        toolbox.open(ToolboxTab::plan(plan));
    toolbox.open(ToolboxTab::browser());
    toolbox.open(ToolboxTab::library());
    auto* strip = find<TabStrip>();
    ASSERT_TRUE(strip);
    // The strip scrolls to the front tab and then sets its fades: wait for both.
    auto settled = [&](const char* front, bool leading, bool trailing) {
        return test::runLoopUntil([&] {
            auto fades = strip->scroller().fades();
            return inView(front) && fades.leading == leading && fades.trailing == trailing;
        });
    };
    ASSERT_TRUE(settled("Library", true, false));
    EXPECT_FALSE(inView("Checkout"));

    toolbox.front.set(ToolboxTab::canvas("Checkout"));
    ASSERT_TRUE(settled("Checkout", false, true));

    // A narrower window keeps the front tab in view.
    toolbox.front.set(ToolboxTab::plan("cart-redesign.md"));
    ASSERT_TRUE(test::runLoopUntil([&] { return inView("cart-redesign"); }));
    window->set_default_size(380, 600);
    ASSERT_TRUE(test::runLoopUntil([&] { return strip->get_width() <= 380 && inView("cart-redesign"); }));
}

// Tab walks the tabs in their order, then the add menu; each focused tab shows its ring
// and is scrolled whole into view, also those the strip had cut off.
TEST_F(ToolboxColumnOnScreen, TabTakesTheFocusThroughEveryTabInViewWithItsRingThenTheAddMenu) {
    auto shop = addRepository("shop", {"Checkout", "Product page", "Order history"});
    for (auto* plan : {"fix-the-cart-total.md", "cart-redesign.md", "cache-price-lookups.md"})
        model->toolbox(shop).open(ToolboxTab::plan(plan));
    model->toolbox(shop).open(ToolboxTab::library());
    show();
    auto* strip = find<TabStrip>();
    ASSERT_TRUE(strip);
    std::vector<std::string> titles;
    for (auto* button : strip->buttons()) titles.push_back(TabStripRules::title(button->tab()));
    ASSERT_EQ(titles.size(), 7u);
    ASSERT_TRUE(test::runLoopUntil([&] { return inView("Library") && !inView(titles.front()); }));

    // The pointer rests away from the window: moving over it hides the ring, as it should.
    ASSERT_TRUE(test::xdotool({"mousemove", "4000", "4000"}));
    window->unset_focus();
    auto focusedTab = [&]() -> std::string {
        auto* focus = window->get_focus();
        for (auto* at = focus; at; at = at->get_parent())
            if (auto* tab = dynamic_cast<TabButton*>(at)) return TabStripRules::title(tab->tab());
        return "";
    };
    for (const auto& title : titles) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(test::pressKeys("Tab"));
        ASSERT_TRUE(test::runLoopUntil([&] { return focusedTab() == title && inView(title); }))
            << "focus on " << focusedTab();
        EXPECT_TRUE(test::runLoopUntil([&] { return test::showsFocusRing(*window->get_focus()); }, test::eventWait));
    }
    ASSERT_TRUE(test::pressKeys("Tab"));
    ASSERT_TRUE(test::runLoopUntil([&] {
        auto* focus = window->get_focus();
        return focus && focus->is_ancestor(*find<AddMenu>());
    })) << "the add menu comes after the last tab";
    EXPECT_TRUE(test::runLoopUntil([&] { return test::showsFocusRing(*window->get_focus()); }, test::eventWait));

    // Back the other way, from the first tab: the strip scrolls back to it.
    ASSERT_TRUE(test::pressKeys("shift+Tab"));
    ASSERT_TRUE(test::runLoopUntil([&] { return focusedTab() == titles.back(); }));
    for (std::size_t i = 1; i < titles.size(); ++i) ASSERT_TRUE(test::pressKeys("shift+Tab"));
    EXPECT_TRUE(test::runLoopUntil([&] { return focusedTab() == titles.front() && inView(titles.front()); }))
        << "focus on " << focusedTab();
}

TEST_F(ToolboxColumnOnScreen, EveryKindOfTabShowsItsPaneAndAReopenedCanvasANewOne) {
    auto shop = addRepository("shop", {"Home"});
    ProjectFolder(shop.path).save("# Plan: Fix login\n");
    show();
    auto& toolbox = model->toolbox(shop);
    auto* canvas = find<CanvasPane>();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(&canvas->session(), &toolbox.canvasSession("Home"));

    // Closed and opened again before the column takes in the change: a new session, so
    // a new pane, never the old one in front of it.
    toolbox.close(ToolboxTab::canvas("Home"));
    toolbox.open(ToolboxTab::canvas("Home"));
    canvas = find<CanvasPane>();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(&canvas->session(), &toolbox.canvasSession("Home"));

    toolbox.open(ToolboxTab::plan("fix-login.md"));
    auto* plan = find<PlanPane>();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->file(), ProjectFolder(shop.path).plans() / "fix-login.md");
    toolbox.open(ToolboxTab::browser());
    EXPECT_TRUE(find<BrowserPane>() || !toolbox.webBrowser());
    toolbox.open(ToolboxTab::library());
    EXPECT_TRUE(find<LibraryPane>());
    EXPECT_FALSE(find<Placeholder>());
}

// The add menu by keys from its very first opening: its first item holds the keyboard,
// Up and Down go through the items (never onto the canvas page under the menu), Return
// opens the one chosen and Escape gives the keyboard back to the add button.
TEST_F(ToolboxColumnOnScreen, TheAddMenuWorksByKeysFromItsFirstOpening) {
    auto shop = addRepository("shop", {"Home", "Cart"});
    auto& toolbox = model->toolbox(shop);
    toolbox.close(ToolboxTab::canvas("Cart"));
    show();
    ASSERT_TRUE(test::runLoopUntil([&] { return find<CanvasPane>() && find<CanvasPane>()->get_mapped(); }));
    auto* add = find<AddMenu>();
    ASSERT_TRUE(add);
    auto onAdd = [&] {
        auto* focus = window->get_focus();
        return focus && focus->is_ancestor(*add) && !focus->is_ancestor(*add->get_popover());
    };
    // Where the keyboard is: the text of the menu's item that has it, or what else has it.
    auto keyboard = [&]() -> std::string {
        auto* focus = window->get_focus();
        if (!focus) return "nothing";
        if (focus->is_ancestor(*add->get_popover()) && g_object_class_find_property(G_OBJECT_GET_CLASS(focus->gobj()), "text")) {
            gchar* text = nullptr;
            g_object_get(focus->gobj(), "text", &text, nullptr);
            std::string out = text ? text : "";
            g_free(text);
            return out;
        }
        return G_OBJECT_TYPE_NAME(focus->gobj());
    };
    auto pressUntil = [&](const char* key, const std::string& item) {
        auto before = keyboard();
        if (!test::pressKeys(key) || !test::runLoopUntil([&] { return keyboard() != before; })) return false;
        return keyboard() == item;
    };

    window->unset_focus();
    for (int press = 0; press < 12 && !onAdd(); ++press) {
        auto* before = window->get_focus();
        ASSERT_TRUE(test::pressKeys("Tab"));
        ASSERT_TRUE(test::runLoopUntil([&] { return window->get_focus() != before; }));
    }
    ASSERT_TRUE(onAdd());
    ASSERT_TRUE(test::pressKeys("Return"));
    ASSERT_TRUE(test::runLoopUntil([&] {
        auto* focus = window->get_focus();
        return add->get_popover()->get_mapped() && focus && focus->is_ancestor(*add->get_popover());
    })) << keyboard();
    EXPECT_EQ(keyboard(), "New Canvas");
    EXPECT_TRUE(pressUntil("Down", "Cart")) << keyboard();
    EXPECT_TRUE(pressUntil("Down", "Browser")) << keyboard();
    EXPECT_TRUE(pressUntil("Up", "Cart")) << keyboard();
    // The person reads the menu: the ring has gone by the time Return chooses. The
    // keyboard comes back to the add button, with its ring.
    ASSERT_TRUE(test::runLoopUntil([&] { return !window->get_focus_visible(); }));
    test::RingWatch ring(*window, test::RingWatch::on(*window, *add));
    ASSERT_TRUE(test::pressKeys("Return"));
    ASSERT_TRUE(test::runLoopUntil([&] { return toolbox.front.get() == ToolboxTab::canvas("Cart"); }));
    EXPECT_TRUE(test::runLoopUntil(onAdd)) << keyboard();
    EXPECT_TRUE(ring.waitSeen()) << keyboard();

    // Open again and leave it by Escape: the keyboard is back on the add button.
    add->grab_focus();
    ASSERT_TRUE(test::runLoopUntil(onAdd));
    ASSERT_TRUE(test::pressKeys("Return"));
    ASSERT_TRUE(test::runLoopUntil([&] { return keyboard() == "New Canvas"; })) << keyboard();
    ASSERT_TRUE(test::pressKeys("Escape"));
    EXPECT_TRUE(test::runLoopUntil([&] { return !add->get_popover()->get_visible() && onAdd(); })) << keyboard();
}

// A library card's "Open" chosen by keys brings its tab forward and leaves the keyboard
// on a control of the tab's pane, with its ring.
TEST_F(ToolboxColumnOnScreen, ACardOpenedByKeysLeavesTheKeyboardOnAControlWithItsRing) {
    auto shop = addRepository("shop");
    auto plans = ProjectFolder(shop.path).plans();
    std::filesystem::create_directories(plans);
    std::ofstream(plans / "cart-redesign.md") << "# Cart redesign";
    auto& toolbox = model->toolbox(shop);
    toolbox.open(ToolboxTab::library());
    show();
    ASSERT_TRUE(test::xdotool({"mousemove", "4000", "4000"}));
    LibraryCard* card = nullptr;
    ASSERT_TRUE(test::runLoopUntil([&] { return (card = find<LibraryCard>()) && card->menuButton().is_drawable(); }));
    auto& menu = card->menuButton();
    auto describe = [&] {
        auto* focus = window->get_focus();
        std::string out = focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nothing";
        if (auto* named = dynamic_cast<Gtk::Button*>(focus); named && !named->get_label().empty())
            out += " " + named->get_label();
        return out + (window->get_focus_visible() ? ", ring" : ", no ring");
    };
    menu.grab_focus();
    ASSERT_TRUE(test::pressKeys("Return"));
    ASSERT_TRUE(test::runLoopUntil([&] {
        auto* focus = window->get_focus();
        return menu.get_popover() && menu.get_popover()->get_mapped() && focus && focus->is_ancestor(*menu.get_popover());
    })) << describe();
    // The person reads the menu; "Open", its first item, has the keyboard.
    ASSERT_TRUE(test::runLoopUntil([&] { return !window->get_focus_visible(); }));
    test::RingWatch ring(*window, test::RingWatch::onAControl(*window));
    ASSERT_TRUE(test::pressKeys("Return"));
    ASSERT_TRUE(test::runLoopUntil([&] { return toolbox.front.get() == ToolboxTab::plan("cart-redesign.md"); }));
    EXPECT_TRUE(test::runLoopUntil([&] { return find<PlanPane>() && test::RingWatch::holdsAControl(*window); })) << describe();
    EXPECT_TRUE(ring.waitSeen()) << describe();
}

TEST_F(ToolboxColumnOnScreen, TheAddMenuListsWhatIsNotOpenAndOpensIt) {
    auto shop = addRepository("shop", {"Home", "Cart"});
    auto plans = ProjectFolder(shop.path).plans();
    std::filesystem::create_directories(plans);
    for (int i = 1; i <= 11; ++i) {
        auto file = plans / ("plan-" + std::to_string(i) + ".md");
        std::ofstream(file) << "# Plan " << i;
        // plan-11 is the newest.
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::seconds(100 - i));
    }
    show();
    auto& toolbox = model->toolbox(shop);
    toolbox.open(ToolboxTab::plan("plan-11.md"));
    toolbox.open(ToolboxTab::plan("plan-9.md"));
    EXPECT_EQ(strip(), "Cart Home plan-11 *plan-9 ");
    ASSERT_TRUE(relisted(toolbox));
    auto unopened = toolbox.unopenedPlans();
    ASSERT_EQ(unopened.size(), 9u);
    EXPECT_EQ(unopened.front(), "plan-10.md");
    EXPECT_EQ(unopened.back(), "plan-1.md");

    auto menu = Gio::Menu::create();
    AddMenu::fill(*menu, toolbox);
    EXPECT_EQ(describe(menu),
              "-- New Canvas; [Plans] plan-10; plan-8; plan-7; plan-6; plan-5; plan-4; plan-3; plan-2; "
              "-- Browser; Library; ");
    toolbox.close(ToolboxTab::canvas("Cart"));
    EXPECT_EQ(toolbox.unopenedCanvases(), std::vector<std::string>{"Cart"});
    AddMenu::fill(*menu, toolbox);
    EXPECT_EQ(describe(menu).substr(0, 33), "-- New Canvas; [Canvases] Cart; [");

    // The items act on the toolbox through the menu button's actions.
    auto* add = find<AddMenu>();
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->activate_action("add-tab.canvas", Glib::Variant<Glib::ustring>::create("Cart")));
    EXPECT_EQ(strip(), "Home plan-11 plan-9 *Cart ");
    EXPECT_TRUE(add->activate_action("add-tab.plan", Glib::Variant<Glib::ustring>::create("plan-2.md")));
    EXPECT_TRUE(add->activate_action("add-tab.browser"));
    EXPECT_TRUE(add->activate_action("add-tab.library"));
    EXPECT_EQ(strip(), "Home plan-11 plan-9 Cart plan-2 Browser *Library ");
    // The canvas is made on the folder's thread: its tab comes once it is.
    EXPECT_TRUE(add->activate_action("add-tab.new-canvas"));
    EXPECT_TRUE(test::runLoopUntil([&] { return strip() == "Home plan-11 plan-9 Cart plan-2 Browser Library *Canvas "; }))
        << strip();
}

// A canvas tab shows the spinning arc only while its session is busy; other tabs have none.
TEST_F(ToolboxColumnOnScreen, ACanvasTabSpinsOnlyWhileItsCanvasIsBusy) {
    auto shop = addRepository("shop", {"Home", "Cart"});
    auto& toolbox = model->toolbox(shop);
    // The library in front: no canvas pane is shown, whose watch would have its say.
    toolbox.open(ToolboxTab::library());
    // A tab made while its canvas is busy spins from the start.
    toolbox.canvasSession("Cart").isBusy.set(true);
    show();
    auto arc = [&](const std::string& title) {
        pump();
        auto* button = tabButton(title);
        return button ? test::findWidget<SpinningArc>(*button) : nullptr;
    };
    auto spins = [&](const std::string& title) {
        auto* found = arc(title);
        return found && found->get_mapped();
    };
    ASSERT_TRUE(arc("Home"));
    EXPECT_FALSE(arc("Library"));
    ASSERT_TRUE(test::runLoopUntil([&] { return spins("Cart"); }));
    EXPECT_FALSE(spins("Home"));
    // A tab follows a session made after it.
    EXPECT_FALSE(toolbox.madeCanvasSession("Home"));

    auto& home = toolbox.canvasSession("Home");
    home.isBusy.set(true);
    EXPECT_TRUE(test::runLoopUntil([&] { return spins("Home"); }));
    home.isBusy.set(false);
    toolbox.canvasSession("Cart").isBusy.set(false);
    EXPECT_TRUE(test::runLoopUntil([&] { return !spins("Home") && !spins("Cart"); }));
}

// Each canvas session holds a web page: a project with many canvases opens a tab for
// each, but only the tabs brought to the front get a session.
TEST_F(ToolboxColumnOnScreen, ManyCanvasTabsMakeASessionOnlyForTheFrontTab) {
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("Canvas " + std::to_string(i));
    auto shop = addRepository("shop", names);
    auto& toolbox = model->toolbox(shop);
    show();
    ASSERT_TRUE(find<CanvasPane>());
    auto made = [&] {
        std::vector<std::string> found;
        for (auto& name : names)
            if (toolbox.madeCanvasSession(name)) found.push_back(name);
        return found;
    };
    EXPECT_EQ(find<TabStrip>()->buttons().size(), names.size());
    EXPECT_EQ(made(), std::vector<std::string>{"Canvas 0"});

    test::emitClicked(*test::findWidget<Gtk::Button>(*tabButton("Canvas 42")));
    EXPECT_NE(strip().find(" *Canvas 42 "), std::string::npos);
    EXPECT_EQ(find<CanvasPane>()->session().name(), "Canvas 42");
    EXPECT_EQ(made(), (std::vector<std::string>{"Canvas 0", "Canvas 42"}));
}

}  // namespace
}  // namespace lumbra
