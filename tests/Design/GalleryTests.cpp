// The design gallery, counted in its widget tree.
#include <gtest/gtest.h>

#include <adwaita.h>
#include <gtkmm.h>

#include "Components/SegmentSwitch.h"
#include "Components/WrapRow.h"
#include "Gallery/DesignGallery.h"
#include "Icons/Iconoir.h"
#include "Styles/AppearanceScope.h"
#include "Tokens/Radius.h"
#include "Tokens/Spacing.h"
#include "DesignDisplay.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// A shown window with the gallery as its child, built anew for each test. Sizes, colours and
// switch states are read from real widgets on a running display, so a test body starts after the
// first drawing. The light scheme is forced beforehand, which gives "Auto" a known answer whatever
// the desktop prefers.
class GalleryTest : public ::testing::Test {
protected:
    // The scheme is set before the window is presented, so the first frame is already light. If
    // the gallery is not drawn, the fatal assertion makes googletest skip the test body, which
    // would otherwise measure widgets without an allocation.
    void SetUp() override {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);
        window.set_default_size(1000, 800);
        window.set_child(gallery);
        window.present();
        ASSERT_TRUE(drawn(GTK_WIDGET(gallery.gobj())));
    }

    // Collects widget names in the order withClass yields them, so comparing with a list checks
    // order, count and spelling at once. GTK gives a widget's type name when no name was set, so a
    // forgotten name shows up as a mismatch.
    std::vector<std::string> names(const char* cssClass) {
        std::vector<std::string> out;
        for (auto* widget : withClass(gallery, cssClass)) out.push_back(widget->get_name());
        return out;
    }

    // Picks a switch by its place in the tree: 0 is the header's appearance switch and 1 the Theme
    // switch among the components. The count is checked first, and at() throws for a missing
    // index, which fails the test rather than reading past the end.
    SegmentSwitch& switchTitled(std::size_t index) {
        auto switches = withClass(gallery, "segment-switch");
        EXPECT_EQ(switches.size(), 2u);
        return *dynamic_cast<SegmentSwitch*>(switches.at(index));
    }

    // Emits the button's "clicked" signal as a real click would. Emission is synchronous, so the
    // handlers have run by the time this returns and callers can check the result at once.
    void choose(SegmentSwitch& control, std::size_t segment) {
        g_signal_emit_by_name(withClass(control, "segment").at(segment)->gobj(), "clicked");
    }

    // Members are initialised in declaration order, so this one must stay first: it starts the
    // display before the window and the gallery are constructed. The comma expression discards the
    // call's result and stores true.
    bool gtk = (startDesignDisplay(), true);
    Gtk::Window window;
    DesignGallery gallery;
};

}  // namespace

TEST_F(GalleryTest, ShowsEveryTokenAndIconInOrder) {
    EXPECT_EQ(names("gallery-swatch"),
              (std::vector<std::string>{"ground", "surface", "surfaceRaised", "field", "control", "border",
                                        "borderStrong", "borderActive", "text", "textSecondary", "textMuted",
                                        "textFaint", "textDisabled", "amber", "amberDim", "amberGround", "blue",
                                        "green", "teal", "clay", "danger"}));
    EXPECT_EQ(names("gallery-type-row"),
              (std::vector<std::string>{"screenTitle", "sectionTitle", "rowTitle", "body", "summary", "footnote",
                                        "caption", "captionBold", "mono", "code"}));
    // Fifteen bars as long as their labels.
    auto bars = withClass(gallery, "gallery-spacing-bar");
    // Fatal on a mismatch, because the loop below indexes the scale with the bars' count.
    ASSERT_EQ(bars.size(), Spacing::scale.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // The cast keeps decimals out of the expected text: 2 becomes "2", where a double would
        // become "2.000000".
        EXPECT_EQ(std::string(bars[i]->get_name()), std::to_string(static_cast<int>(Spacing::scale[i])));
        EXPECT_EQ(frameSize(*bars[i]), (std::pair{static_cast<int>(Spacing::scale[i]), 8}));
    }
    EXPECT_EQ(names("gallery-radius-tile"), (std::vector<std::string>{"8", "12", "16", "22"}));
    for (auto* tile : withClass(gallery, "gallery-radius-tile"))
        EXPECT_EQ(std::string(dynamic_cast<Gtk::Label*>(tile)->get_text()), std::string(tile->get_name()));
    auto icons = withClass(gallery, "gallery-icon");
    // Fatal for the same reason as with the bars: icons are paired with allCases by index below,
    // which also checks their order.
    ASSERT_EQ(icons.size(), iconoir::count);
    for (std::size_t i = 0; i < icons.size(); ++i) {
        auto name = std::string(iconoir::fileName(iconoir::allCases()[i]));
        EXPECT_EQ(std::string(icons[i]->get_tooltip_text()), name);
        EXPECT_EQ(frameSize(*icons[i]), (std::pair{36, 36}));
    }
    // Sections in order, each under its overline.
    std::vector<std::string> overlines;
    for (auto* section : withClass(gallery, "gallery-section"))
        overlines.push_back(dynamic_cast<Gtk::Label*>(section->get_first_child())->get_text());
    EXPECT_EQ(overlines, (std::vector<std::string>{"PALETTE", "TYPE", "SPACING", "RADIUS", "COMPONENTS", "ICONS"}));
}

// The header's segments are Auto, Light and Dark at 0, 1 and 2. Each step picks a state that
// differs from the desktop's or from the one before, so a switch that did nothing would be caught.
TEST_F(GalleryTest, TheHeaderSwitchSetsTheWindowsAppearanceAndTheThemeSwitchNothing) {
    auto& header = switchTitled(0);
    auto& theme = switchTitled(1);
    EXPECT_EQ(header.selectedIndex(), 0u) << "Auto";
    EXPECT_EQ(theme.selectedIndex(), 1u) << "Light";
    EXPECT_EQ(AppearanceScope::scheme(gallery), ColorScheme::light);

    // Dark while the desktop is light.
    choose(header, 2);
    EXPECT_EQ(gallery.appearance(), Appearance::dark);
    EXPECT_EQ(AppearanceScope::scheme(gallery), ColorScheme::dark);
    EXPECT_TRUE(window.has_css_class("lumbra-dark"));
    // Auto follows the desktop again, whichever way it goes.
    choose(header, 0);
    EXPECT_EQ(AppearanceScope::scheme(gallery), ColorScheme::light);
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
    // The desktop's change may need turns of the main loop to arrive, unlike the clicks, so this
    // waits. The dark scheme stays set for the process until the next SetUp forces light again.
    EXPECT_TRUE(runLoopUntil([&] { return AppearanceScope::scheme(gallery) == ColorScheme::dark; }));
    choose(header, 1);
    EXPECT_EQ(AppearanceScope::scheme(gallery), ColorScheme::light) << "Light while the desktop is dark";

    // The Theme switch moves its own selection and changes no colour.
    choose(theme, 2);
    // segment() holds the Theme switch's choice and appearance() the header's. The header was left
    // on Light, so a Theme switch wired to the window would turn the last two expectations dark.
    EXPECT_EQ(gallery.segment(), Appearance::dark);
    EXPECT_EQ(theme.selectedIndex(), 2u);
    EXPECT_EQ(gallery.appearance(), Appearance::light);
    EXPECT_EQ(AppearanceScope::scheme(gallery), ColorScheme::light);
}

TEST_F(GalleryTest, TheColumnIsAtMost960WideAndWrapsInANarrowWindow) {
    // The swatches' parent is the wrapping row itself; the cast gives null if it is another
    // container, and the assertion then ends the test.
    auto* swatches = dynamic_cast<WrapRow*>(withClass(gallery, "gallery-swatch").front()->get_parent());
    ASSERT_TRUE(swatches);
    window.set_default_size(1400, 800);
    // The width can be reported before the children are laid out again, so one more frame is
    // awaited. If the width never arrives, the && skips that wait and the assertion fails.
    ASSERT_TRUE(runLoopUntil([&] { return window.get_width() == 1400; }) && nextFrame(GTK_WIDGET(window.gobj())));
    auto* column = withClass(gallery, "gallery-section").front()->get_parent();
    // The 960 limit includes a gutter on both sides, and the measured column lies inside them. A
    // gutter of 20 would leave at most 920.
    EXPECT_LE(frameSize(*column).first, 960 - 2 * static_cast<int>(Spacing::gutter));
    int wideHeight = frameSize(*swatches).second;
    window.set_default_size(720, 800);
    // The result is not used: after a timeout the two expectations below fail and print the actual
    // sizes. Both conditions are awaited together because the row can grow taller only once its
    // narrower width has reached it.
    runLoopUntil([&] { return frameSize(*column).first < 720 && frameSize(*swatches).second > wideHeight; });
    EXPECT_LT(frameSize(*column).first, 720);
    EXPECT_GT(frameSize(*swatches).second, wideHeight) << "more lines of swatches";
}
