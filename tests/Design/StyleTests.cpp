/*
 * Follows a design colour or font from style sheet text to a widget's computed style. The
 * StyleSheet tests compare compiled text and need no display; the others start one, parse the
 * generated sheets with GTK, and read colours and fonts back from labels in shown windows. The
 * desktop's colour scheme and text resolution are shared by the process, so the tests that depend
 * on them set them explicitly.
 */
#include <gtest/gtest.h>

#include <adwaita.h>
#include <gtkmm.h>

#include "Styles/AppearanceScope.h"
#include "Styles/DesignStyles.h"
#include "Styles/StyleSheet.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"
#include "DesignDisplay.h"

using namespace lumbra;
using namespace lumbra::test;

// A rule that names a token is written twice, light then dark, with the token replaced by that
// scheme's colour. A rule without tokens comes out once and unchanged, as do the keyframes, and
// the comment is dropped.
TEST(StyleSheet, ScopesRulesThatNameTokensForBothSchemes) {
    auto css = StyleSheet::compile(
        "/* a comment { } */\n"
        ".chip, .tab:hover { color: @lumbra_textMuted; background: alpha(@lumbra_text, 0.06); }\n"
        "window.lumbra-ground { background-color: @lumbra_ground; }\n"
        "windowish { color: @lumbra_text; }\n"
        ".plain { padding: 0 12px; }\n"
        "@keyframes spin { from { opacity: 0; } to { opacity: 1; } }\n");
    // The scheme class sits on the window, so most selectors get it as an ancestor, each part of a
    // comma list separately. A window selector must carry it on itself, since no ancestor has it.
    // "windowish" only begins with that word and is treated as an ordinary selector.
    EXPECT_EQ(css,
              ".lumbra-light .chip, .lumbra-light .tab:hover { color: #6b7179; background: alpha(#16181b, 0.06); }\n"
              ".lumbra-dark .chip, .lumbra-dark .tab:hover { color: #8a9099; background: alpha(#e8e6e1, 0.06); }\n"
              "window.lumbra-light.lumbra-ground { background-color: #f7f6f3; }\n"
              "window.lumbra-dark.lumbra-ground { background-color: #0f1113; }\n"
              ".lumbra-light windowish { color: #16181b; }\n"
              ".lumbra-dark windowish { color: #e8e6e1; }\n"
              ".plain { padding: 0 12px; }\n"
              "@keyframes spin { from { opacity: 0; } to { opacity: 1; } }\n");
}

// The three failures are a misspelt token, a block left open and text after the last rule. Empty
// input is valid and compiles to nothing.
TEST(StyleSheet, RefusesUnknownTokensAndBrokenRules) {
    EXPECT_THROW(StyleSheet::compile(".a { color: @lumbra_txet; }"), std::invalid_argument);
    EXPECT_THROW(StyleSheet::compile(".a { color: red; "), std::invalid_argument);
    EXPECT_THROW(StyleSheet::compile(".a { color: red; } stray"), std::invalid_argument);
    EXPECT_EQ(StyleSheet::compile(""), "");
}

TEST(DesignStyles, TheGeneratedSheetsParseWithoutAnError) {
    startDesignDisplay();
    std::vector<std::string> errors;
    auto check = [&](const std::string& css) {
        auto provider = Gtk::CssProvider::create();
        // Connected before loading, because GTK reports parsing errors while it loads and then
        // carries on with the rest of the sheet.
        provider->signal_parsing_error().connect(
            [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
                errors.push_back(section->to_string() + ": " + error.what());
            });
        provider->load_from_data(css);
    };
    check(StyleSheet::compile(DesignStyles::tokenSheet()));
    check(StyleSheet::compile(readFile(buildPath("share/lumbra/LumbraDesign/Styles/Design.css"))));
    check(DesignStyles::namedColors(ColorScheme::light));
    check(DesignStyles::namedColors(ColorScheme::dark));
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

namespace {

// Reads the colour GTK computed for the widget after the style sheets were applied, not the one a
// token asks for.
Color colorOf(Gtk::Widget& widget) {
    GdkRGBA rgba;
    gtk_style_context_get_color(gtk_widget_get_style_context(widget.gobj()), &rgba);
    return {rgba.red, rgba.green, rgba.blue, rgba.alpha};
}

// GdkRGBA holds floats, so exact equality with the tokens would fail. The tolerance is about half
// an 8-bit step (1/255 is 0.0039), so a channel that is off by one still counts as different.
// Opacity is not compared.
bool near(Color a, Color b) {
    return std::abs(a.red - b.red) < 0.002 && std::abs(a.green - b.green) < 0.002 && std::abs(a.blue - b.blue) < 0.002;
}

}  // namespace

// Two windows share one desktop scheme: one follows it, the other has a scheme of its own. Their
// labels have the same class, so a difference in colour comes from the window.
TEST(AppearanceScope, EachWindowTakesItsSchemeAndFollowsTheDesktopUnlessForced) {
    startDesignDisplay();
    auto* manager = adw_style_manager_get_default();
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
    Gtk::Window following, forced;
    Gtk::Label a("text"), b("text");
    for (auto* label : {&a, &b}) label->add_css_class("fg-textMuted");
    following.set_child(a);
    forced.set_child(b);
    AppearanceScope::set(forced, ColorScheme::dark);
    following.present();
    forced.present();
    ASSERT_TRUE(drawn(GTK_WIDGET(b.gobj())));

    int changes = 0;
    // Connected after the first set and the first drawing, so the count starts at zero for the
    // steps below.
    auto counting = AppearanceScope::changed().connect([&] { ++changes; });
    EXPECT_EQ(AppearanceScope::scheme(a), ColorScheme::light);
    EXPECT_EQ(AppearanceScope::scheme(b), ColorScheme::dark);
    EXPECT_TRUE(near(colorOf(a), Palette::textMuted.light));
    EXPECT_TRUE(near(colorOf(b), Palette::textMuted.dark));

    // The desktop turns dark: the following window goes with it; the forced one was dark.
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    // Only waits; the expectations after it report a failure if the scheme has not arrived.
    runLoopUntil([&] { return AppearanceScope::scheme(a) == ColorScheme::dark; });
    EXPECT_EQ(AppearanceScope::scheme(a), ColorScheme::dark);
    EXPECT_TRUE(near(colorOf(a), Palette::textMuted.dark));
    EXPECT_EQ(changes, 1);

    // Forced light while the desktop is dark; then following again.
    AppearanceScope::set(forced, ColorScheme::light);
    EXPECT_TRUE(near(colorOf(b), Palette::textMuted.light));
    AppearanceScope::set(forced, std::nullopt);
    EXPECT_EQ(AppearanceScope::scheme(b), ColorScheme::dark);
    // One change for the desktop turning dark, one for forcing light and one for following again,
    // which turns this window from light to dark.
    EXPECT_EQ(changes, 3);

    // Outside any window a widget resolves to dark.
    Gtk::Label loose("loose");
    EXPECT_EQ(AppearanceScope::scheme(loose), ColorScheme::dark);
    // The handler refers to the local counter, so it must not outlive this test.
    counting.disconnect();
}

TEST(DesignStyles, TypeClassesSetTheDesignFaceAndFollowTheTextScale) {
    startDesignDisplay();
    Gtk::Window window;
    Gtk::Label label("Projects");
    label.add_css_class(Typography::captionBold.cssClass());
    window.set_child(label);
    window.present();
    ASSERT_TRUE(drawn(GTK_WIDGET(label.gobj())));
    auto font = label.get_pango_context()->get_font_description();
    EXPECT_EQ(font.get_family(), "IBM Plex Sans");
    EXPECT_EQ(font.get_weight(), Pango::Weight::SEMIBOLD);
    // At the standard text size a design point is one logical pixel.
    EXPECT_NEAR(font.get_size() / double(PANGO_SCALE), 11, 0.01);
    EXPECT_DOUBLE_EQ(Typography::textScale(), 1);

    // The desktop doubles its text size: the token follows, so does Typography.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 2 * 96 * 1024, nullptr);
    // The new size reaches the label through the main loop. The threshold of 20 lies between the
    // old 11 and the expected 22, so the wait cannot end on the old font.
    runLoopUntil([&] { return label.get_pango_context()->get_font_description().get_size() > 20 * PANGO_SCALE; });
    EXPECT_NEAR(label.get_pango_context()->get_font_description().get_size() / double(PANGO_SCALE), 22, 0.01);
    EXPECT_DOUBLE_EQ(Typography::textScale(), 2);
    // The body size of 13 at a scale of 2 is 26, given in Pango units.
    EXPECT_EQ(Typography::body.font().get_size(), 26 * PANGO_SCALE);
    // The setting belongs to the whole process, so it is put back for the tests that follow.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 96 * 1024, nullptr);
}
