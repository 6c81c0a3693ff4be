// The design system's widgets on a real display.
#include <gtest/gtest.h>

#include <adwaita.h>
#include <gtkmm.h>

#include "Components/Badge.h"
#include "Components/ControlIcon.h"
#include "Components/GlassSurface.h"
#include "Components/IntentChip.h"
#include "Components/LabelDivider.h"
#include "Components/LayerGlyphView.h"
#include "Components/Overline.h"
#include "Components/PrimaryButton.h"
#include "Components/PulseDot.h"
#include "Components/SegmentSwitch.h"
#include "Components/QuietTooltips.h"
#include "Components/SideScroller.h"
#include "Components/SkeletonPulse.h"
#include "Icons/IconLabel.h"
#include "Components/WrapRow.h"
#include "DesignDisplay.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// A window of its own for each test, GTK up before it.
class ComponentTest : public ::testing::Test {
protected:
    // Aligned to the start, the content gets the size it asks for instead of being stretched to
    // the window, which the size checks in these tests rely on. It returns once the content is
    // drawn, so sizes and looks can be read straight after. A failed wait ends only this helper:
    // the test is marked failed, but its own body goes on.
    void show(Gtk::Widget& content, int width = 600, int height = 400) {
        window.set_default_size(width, height);
        content.set_halign(Gtk::Align::START);
        content.set_valign(Gtk::Align::START);
        window.set_child(content);
        window.present();
        ASSERT_TRUE(drawn(GTK_WIDGET(content.gobj())));
    }

    // Members are initialised in the order they are declared, so this one has to stay above the
    // window: the comma expression starts the display before any GTK object of the test is built.
    bool gtk = (startDesignDisplay(), true);
    Gtk::Window window;
};

// Emits the signal itself, with no pointer or focus involved, so the handlers have run by the time
// this returns and the tests can check their effect on the next line.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

}  // namespace

TEST_F(ComponentTest, GlassTakesItsLookFromTheWidgetsAroundIt) {
    Gtk::Box outer, middle, inner, loose;
    GlassSurface::apply(outer, GlassTone::frosted, GlassShape::rounded(16), false);
    GlassSurface::apply(middle, GlassTone::selected, GlassShape::capsule(), true);
    GlassSurface::apply(inner, GlassTone::plain, GlassShape::capsule(), true);
    Gtk::Box page(Gtk::Orientation::VERTICAL);
    page.set_size_request(100, 100);
    middle.append(inner);
    outer.append(middle);
    page.append(outer);
    page.append(loose);
    // This box gets its glass when it is already in the page, the boxes above before they had a
    // parent. Both orders have to give the right look.
    GlassSurface::apply(loose, GlassTone::plain, GlassShape::circle(), true);
    show(page);
    // Only the outermost is real glass; both inner ones read its tone (frosted).
    EXPECT_EQ(GlassSurface::currentLook(outer), GlassLook::glass);
    // Under frosted glass the selected tone takes the wash and the plain one the frosted piece.
    // The inner box sits inside the selected one, so if that wash counted as the glass underneath,
    // the inner box would come out as a wash too.
    EXPECT_EQ(GlassSurface::currentLook(middle), GlassLook::wash);
    EXPECT_EQ(GlassSurface::currentLook(inner), GlassLook::frostedPiece);
    EXPECT_EQ(GlassSurface::currentLook(loose), GlassLook::glass);
    EXPECT_TRUE(outer.has_css_class("glass-real"));
    EXPECT_TRUE(inner.has_css_class("glass-frosted-piece"));
    EXPECT_TRUE(middle.has_css_class("capsule"));
    // Interactivity shows only where real glass is drawn.
    EXPECT_FALSE(middle.has_css_class("interactive"));
    EXPECT_TRUE(loose.has_css_class("interactive"));

    // Lifted: everything inside draws flat, the lifted view itself included.
    GlassSurface::setLifted(outer, true, true);
    EXPECT_TRUE(outer.has_css_class("lifted") && outer.has_css_class("tilted"));
    EXPECT_EQ(GlassSurface::currentLook(outer), GlassLook::flat);
    EXPECT_EQ(GlassSurface::currentLook(middle), GlassLook::flat);
    EXPECT_EQ(GlassSurface::currentLook(inner), GlassLook::flat);
    // Put down again: as before.
    GlassSurface::setLifted(outer, false);
    EXPECT_EQ(GlassSurface::currentLook(inner), GlassLook::frostedPiece);

    // Marked on glass without glass above: a wash, never the frosted piece.
    GlassSurface::markOnGlass(page);
    // The mark says "on glass" but names no tone. The outer box therefore stops being real glass,
    // and with it goes the frosted tone that gave the inner box its frosted piece.
    EXPECT_EQ(GlassSurface::currentLook(loose), GlassLook::wash);
    EXPECT_EQ(GlassSurface::currentLook(outer), GlassLook::wash);
    EXPECT_EQ(GlassSurface::currentLook(inner), GlassLook::wash);
}

TEST_F(ComponentTest, WrapRowPlacesItsChildrenInRowsForTheWidthItGets) {
    WrapRow row(6, 8);
    // Held by pointer so that each box stays at one address while the vector grows, since the row
    // has already been given it.
    std::vector<std::unique_ptr<Gtk::Box>> children;
    for (auto [w, h] : {std::pair{40, 20}, {30, 24}, {50, 20}}) {
        children.push_back(std::make_unique<Gtk::Box>());
        children.back()->set_size_request(w, h);
        row.append(*children.back());
    }
    // At most 100 wide.
    auto* clamp = ADW_CLAMP(adw_clamp_new());
    // With the threshold equal to the maximum there is no range in which the clamp eases towards
    // its limit: the row gets all the width there is up to 100 and then exactly 100, which makes
    // the positions below predictable.
    adw_clamp_set_maximum_size(clamp, 100);
    adw_clamp_set_tightening_threshold(clamp, 100);
    adw_clamp_set_child(clamp, GTK_WIDGET(row.gobj()));
    // The clamp comes from the C API while show() takes a gtkmm widget, hence the wrapper.
    auto* frame = Glib::wrap(GTK_WIDGET(clamp));
    show(*frame);
    EXPECT_EQ(row.get_width(), 100);
    // The first two children end at 40 + 6 + 30 = 76; the third would end at 82 + 50 = 132, past
    // 100, and wraps. The first row is 24 high, so the second starts at 24 + 8 = 32 and ends at 32
    // + 20 = 52.
    EXPECT_EQ(row.get_height(), 52);
    auto third = boundsIn(*children[2], row);
    EXPECT_EQ(third.origin.x, 0);
    EXPECT_EQ(third.origin.y, 32);
    EXPECT_EQ(boundsIn(*children[1], row).origin.x, 46);

    // Wide enough for one row, it takes one row's height.
    adw_clamp_set_maximum_size(clamp, 200);
    adw_clamp_set_tightening_threshold(clamp, 200);
    // The new limit only takes effect at the next layout, so the loop has to run first. The result
    // isn't checked here because the expectation below reports the height if the wait runs out.
    runLoopUntil([&] { return row.get_height() == 24; });
    EXPECT_EQ(row.get_height(), 24);
    // All three need 132, which fits in 200, so the third child follows the second at 40 + 6 + 30
    // + 6 = 82.
    EXPECT_EQ(boundsIn(*children[2], row).origin.x, 82);
}

TEST_F(ComponentTest, SegmentSwitchSelectsThroughItsBinding) {
    std::string selection = "light";
    int writes = 0;
    // The switch gets a reader and a writer for the selection rather than a value. The writer
    // counts its calls, which lets the test tell a repeated write from none.
    SegmentSwitch control("Theme",
                          {[&] { return selection; },
                           [&](const std::string& id) {
                               selection = id;
                               ++writes;
                           }},
                          {{"system", "Auto", {}}, {"light", "Light", {}}, {"dark", "Dark", {}}});
    show(control);
    auto segments = withClass(control, "segment");
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(control.selectedIndex(), 1u);
    // Text segments are as wide as their text plus 20; not equally wide; 28 high, in a 32-high control.
    EXPECT_NE(segments[0]->get_width(), segments[2]->get_width());
    EXPECT_EQ(frameSize(*segments[0]).second, 28);
    EXPECT_EQ(frameSize(control).second, 32);

    click(*dynamic_cast<Gtk::Button*>(segments[2]));
    EXPECT_EQ(selection, "dark");
    EXPECT_EQ(control.selectedIndex(), 2u);
    // Clicking the selected one writes the same value and changes nothing shown.
    click(*dynamic_cast<Gtk::Button*>(segments[2]));
    EXPECT_EQ(selection, "dark");
    // Both clicks reached the writer, though the second changed nothing, so a writer has to cope
    // with being given the value it already holds.
    EXPECT_EQ(writes, 2);

    // After the spring, the capsule shows on the chosen segment alone.
    auto capsuleOpacity = [](Gtk::Widget* segment) { return withClass(*segment, "glass").front()->get_opacity(); };
    // One capsule fades in while the other fades out, so both ends are waited for. Comparing with
    // exactly 1 and 0 holds only once the animation has settled on its end values.
    ASSERT_TRUE(runLoopUntil([&] { return capsuleOpacity(segments[2]) == 1 && capsuleOpacity(segments[1]) == 0; }));

    // A selection no option matches shows no segment selected.
    selection = "sepia";
    // The variable was changed behind the control's back; it reads the selection again when told
    // to.
    control.refresh();
    EXPECT_EQ(control.selectedIndex(), std::nullopt);
    ASSERT_TRUE(runLoopUntil([&] { return capsuleOpacity(segments[2]) == 0; }));
    for (auto* segment : segments) EXPECT_EQ(capsuleOpacity(segment), 0);
}

TEST_F(ComponentTest, GlyphsAnimateOnlyWhileTheyCanBeSeen) {
    Gtk::ScrolledWindow scroller;
    Gtk::Box column(Gtk::Orientation::VERTICAL);
    Gtk::Box spacer;
    // Far taller than the 300 of the view, so the arc at the top and the dot at the bottom are
    // never visible together.
    spacer.set_size_request(-1, 2000);
    SpinningArc arc(Palette::blueTrack, Palette::blue, 2);
    arc.set_size_request(20, 20);
    PulseDot dot(Palette::amber, 8);
    arc.set_halign(Gtk::Align::START);
    dot.set_halign(Gtk::Align::START);
    column.append(arc);
    column.append(spacer);
    column.append(dot);
    scroller.set_child(column);
    scroller.set_size_request(300, 300);
    show(scroller, 300, 300);
    EXPECT_TRUE(arc.animating());
    EXPECT_FALSE(dot.animating()) << "scrolled out of view";
    EXPECT_EQ(dot.get_width(), 20) << "2.5 times the dot";

    auto adjustment = scroller.get_vadjustment();
    // GTK limits the value to the upper end less the page size, so asking for the upper end
    // scrolls to the very bottom.
    adjustment->set_value(adjustment->get_upper());
    runLoopUntil([&] { return !arc.animating() && dot.animating(); });
    EXPECT_FALSE(arc.animating());
    EXPECT_TRUE(dot.animating());

    // The desktop asks for no animations: nothing ticks.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    // No main loop runs between the setting and this check, so the change has to count at once.
    EXPECT_FALSE(dot.animating());
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
    // The dot resumes without being scrolled or mapped again.
    EXPECT_TRUE(dot.animating());

    window.set_visible(false);
    EXPECT_FALSE(dot.animating()) << "unmapped";
}

TEST_F(ComponentTest, ButtonsRunTheirActionsUnlessInsensitive) {
    int runs = 0;
    Gtk::Box row(Gtk::Orientation::HORIZONTAL, 12);
    // Gives both buttons the same width whatever their titles, which the width comparison below
    // depends on.
    row.set_homogeneous(true);
    PrimaryButton primary("Start chat", false, GlassTone::plain, [&] { ++runs; });
    SecondaryButton secondary("Cancel", GlassTone::danger, [&] { ++runs; });
    row.append(primary);
    row.append(secondary);
    show(row, 480, 200);
    // Side by side they share the row; both at least 52 high.
    EXPECT_EQ(frameSize(primary).first, frameSize(secondary).first);
    EXPECT_GE(frameSize(primary).second, 52);
    primary.activate();
    secondary.activate();
    // A GTK button that is activated shows itself pressed for a moment before it emits clicked, so
    // the actions may run only after activate() has returned.
    EXPECT_TRUE(runLoopUntil([&] { return runs == 2; }));

    // (That an insensitive button takes no click is GTK's; the gallery's end-to-end test
    // clicks its "Disabled" button.)
    primary.set_sensitive(false);
    secondary.set_sensitive(false);
    EXPECT_TRUE(primary.has_css_class("fg-textDisabled"));
    EXPECT_TRUE(primary.has_css_class("tone-plain"));
    // A disabled secondary button keeps its tone; only its text and interactivity change.
    EXPECT_TRUE(secondary.has_css_class("tone-danger"));
    EXPECT_TRUE(secondary.has_css_class("fg-textDisabled"));
    EXPECT_FALSE(secondary.has_css_class("interactive"));

    // Busy while disabled: amber glass and the spinner, no title.
    primary.setBusy(true);
    // Busy decides the colours even while the button is insensitive: accent glass and the text
    // colour for accent replace the plain tone and disabled text checked above. Being insensitive
    // still keeps it from being interactive.
    EXPECT_TRUE(primary.has_css_class("tone-accent"));
    EXPECT_TRUE(primary.has_css_class("fg-onAccent"));
    EXPECT_FALSE(primary.has_css_class("interactive"));
    EXPECT_GE(frameSize(primary).second, 52);
}

TEST_F(ComponentTest, SmallPiecesKeepTheirSizes) {
    Gtk::Box column(Gtk::Orientation::VERTICAL, 8);
    int removed = 0;
    IntentChip intent("list.bullet.clipboard", "Plan mode with a rather long title", "Send without plan mode",
                      [&] { ++removed; });
    Badge badge("A long badge text that doesn't fit");
    Gtk::Box narrow;
    narrow.set_size_request(40, -1);
    narrow.set_halign(Gtk::Align::START);
    narrow.append(badge);
    LabelDivider divider("Earlier");
    // The capital form of ß is SS, so the text grows from six letters to seven. Mapping one
    // character to one character couldn't produce that.
    Overline overline("Straße", Palette::textMuted);
    ControlIcon large("xmark", IconSize::regular, Pango::Weight::SEMIBOLD, Palette::text, GlassTone::plain, 56);
    ControlIcon small("xmark", IconSize::small, Pango::Weight::SEMIBOLD, Palette::text, GlassTone::plain, 32);
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&intent, &narrow, &divider, &overline, &large, &small})
        column.append(*widget);
    show(column, 500, 500);

    // The intent chip grows with its title and stays 36 high; its remove button is 44 × 36.
    EXPECT_EQ(frameSize(intent).second, 36);
    EXPECT_EQ(frameSize(intent.removeButton()), (std::pair{44, 36}));
    click(intent.removeButton());
    EXPECT_EQ(removed, 1);
    // The badge keeps its ideal width in a narrow container.
    int minimum, natural, ignored;
    // The -1 asks for the width with no limit on height. The two baselines aren't needed and share
    // one variable.
    badge.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    EXPECT_EQ(frameSize(badge).first, natural);
    // Shows that the container really is too narrow; with a shorter text the check above would
    // pass without proving anything.
    EXPECT_GT(natural, 40);
    // The overline is in capitals, the full mapping.
    EXPECT_EQ(overline.get_text(), "STRASSE");
    // The divider's hairlines share the rest of the width equally.
    auto lines = withClass(divider, "hairline");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->get_width(), lines[1]->get_width());
    EXPECT_EQ(lines[0]->get_height(), 1);
    // A control icon takes 44 × 44 whatever its circle's diameter.
    EXPECT_EQ(frameSize(large), (std::pair{44, 44}));
    EXPECT_EQ(frameSize(large.circle()), (std::pair{56, 56}));
    // The circle is centred on the 44 wide control and hangs over evenly: (44 - 56) / 2 = -6.
    EXPECT_EQ(boundsIn(large.circle(), large).origin.x, -6);
    EXPECT_EQ(frameSize(small.circle()), (std::pair{32, 32}));
    EXPECT_TRUE(small.circle().has_css_class("interactive"));
    small.set_sensitive(false);
    EXPECT_FALSE(small.circle().has_css_class("interactive"));
    EXPECT_TRUE(small.circle().has_css_class("glass-real")) << "still drawn";
}

TEST_F(ComponentTest, SkeletonPulsesUnlessAnimationsAreOffAndLetsClicksThrough) {
    Gtk::Label content("Loading text");
    SkeletonPulse skeleton(content, "Loading");
    show(skeleton);
    EXPECT_TRUE(skeleton.pulsing());
    // A widget that can't be a target is passed over when GTK looks for what is under the pointer.
    EXPECT_FALSE(skeleton.get_can_target());
    EXPECT_EQ(content.get_width(), skeleton.get_width());
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    EXPECT_FALSE(skeleton.pulsing());
    // The settings object is shared by the whole process and outlives this test, so animations
    // have to be on again for the tests that follow.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
}

TEST_F(ComponentTest, AnIconLabelsIconFollowsTheFontItIsSetIn) {
    Gtk::Box column(Gtk::Orientation::VERTICAL, 8);
    IconLabel plain("Plan", Iconoir::clipboardCheck);
    IconLabel caption("Plan", Iconoir::clipboardCheck);
    caption.setFont(Typography::caption);
    column.append(plain);
    column.append(caption);
    show(column);
    // The edge is derived from the font's size; the next line pins the result for a caption, 15,
    // and checks that the layout gives the icon just that.
    EXPECT_EQ(caption.icon().edge(), IconImage::edgeFor(Typography::caption.size));
    EXPECT_EQ(frameSize(caption.icon()), (std::pair{15, 15}));
    EXPECT_GT(plain.icon().edge(), caption.icon().edge()) << "the default font is larger than a caption";
}

TEST_F(ComponentTest, NoTooltipOfTheWindowShowsWhileAnyOfItsMenusIsOpen) {
    Gtk::Box column(Gtk::Orientation::VERTICAL, 0);
    Gtk::Box card;
    card.set_tooltip_text("Double-click to open");
    Gtk::Box plain;
    Gtk::Button button, other;
    button.set_tooltip_text("More");
    other.set_tooltip_text("Close Tab");
    plain.append(button);
    card.append(plain);
    column.append(card);
    column.append(other);
    show(column);
    // GTK looks for a tooltip from the widget under the pointer upwards through its parents, so
    // silencing the button alone would let the card's text show over it.
    auto quiet = [&] {
        return !button.get_has_tooltip() && !card.get_has_tooltip() && !other.get_has_tooltip() &&
               !plain.get_has_tooltip();
    };
    QuietTooltips::setQuiet(button, true);
    EXPECT_TRUE(quiet()) << "the menu's button, what holds it and the rest of the window";
    // A second menu opens and shuts while the first stays open.
    QuietTooltips::setQuiet(other, true);
    QuietTooltips::setQuiet(other, false);
    EXPECT_TRUE(quiet()) << "the first menu is still open";
    QuietTooltips::setQuiet(button, false);
    // The second call is deliberate. With a bare count of open menus it would go to -1, and the
    // next menu to open would only bring it back to 0, leaving the tooltips on.
    QuietTooltips::setQuiet(button, false);
    EXPECT_TRUE(button.get_has_tooltip());
    EXPECT_TRUE(card.get_has_tooltip());
    EXPECT_TRUE(other.get_has_tooltip());
    // The text has to survive the silence, not just the flag that says there is a tooltip.
    EXPECT_EQ(card.get_tooltip_text(), "Double-click to open");
    EXPECT_FALSE(plain.get_has_tooltip()) << "a widget without a tooltip gets none";
    // Shut twice counts once: the next menu silences the window again.
    QuietTooltips::setQuiet(other, true);
    EXPECT_TRUE(quiet());
    QuietTooltips::setQuiet(other, false);
    EXPECT_TRUE(other.get_has_tooltip());
}

TEST_F(ComponentTest, ASideScrollerKeepsItsWidgetInViewAndLetsUprightScrollsGoOn) {
    Gtk::Box row(Gtk::Orientation::HORIZONTAL, 0);
    std::vector<Gtk::Label*> tabs;
    for (int i = 0; i < 8; ++i) {
        auto* tab = Gtk::make_managed<Gtk::Label>();
        tab->set_size_request(100, 20);
        row.append(*tab);
        tabs.push_back(tab);
    }
    SideScroller scroller(row, {.takesUprightScroll = true, .asksChildWidth = false});
    scroller.set_size_request(250, -1);
    // Set before the first layout, when no widths are known yet, so the scroller has to remember
    // the widget and bring it into view later.
    scroller.keepInView(tabs.back());
    show(scroller);
    // Eight tabs of 100 make 800, and the view is 250 wide, so the last tab is whole at the
    // largest offset, 800 - 250 = 550.
    ASSERT_TRUE(runLoopUntil([&] { return scroller.offset() == 550; }));
    // The outer parentheses keep the macro from taking the comma inside the braces as one between
    // its arguments.
    EXPECT_EQ((SideScroller::Fades{true, false}), scroller.fades());
    scroller.keepInView(tabs[3]);
    // The fourth tab spans 300 to 400 and lies before the view, so the row moves back just until
    // the tab's start meets the view's start. With 300 hidden before and 250 after, both edges
    // fade.
    ASSERT_TRUE(runLoopUntil([&] { return scroller.offset() == 300; }));
    EXPECT_EQ((SideScroller::Fades{true, true}), scroller.fades());
    scroller.keepInView(tabs.front());
    ASSERT_TRUE(runLoopUntil([&] { return scroller.offset() == 0; }));
    EXPECT_EQ((SideScroller::Fades{false, true}), scroller.fades());
    // A person's scroll moves the row and lets the kept widget go until it is set again.
    scroller.scrollBy(120);
    ASSERT_TRUE(nextFrame(GTK_WIDGET(scroller.gobj()), 2)) << "laid out again, the kept widget would be back";
    // The first tab was the kept one and would need offset 0 to show whole, so staying at 120
    // after two frames proves it was let go.
    EXPECT_EQ(scroller.offset(), 120);
}
