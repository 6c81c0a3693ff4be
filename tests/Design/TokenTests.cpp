/*
 * Pins the design tokens to their exact values, without opening a window. Most tests hold a table
 * written out by hand and compare it with the token, its name and, where the tokens have a list,
 * its place there. A token that is added, reordered or changed therefore needs the same edit here.
 * The remaining checks cover what is derived from the values: CSS text, font descriptions, lookups
 * by name and easing curves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Tokens/Dim.h"
#include "Tokens/Elevation.h"
#include "Tokens/Motion.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"
#include "Tokens/Size.h"
#include "Tokens/Spacing.h"
#include "Tokens/Stroke.h"
#include "Tokens/Typography.h"

using namespace lumbra;

// The rows stand in the order of Palette::all, so each is compared twice: through the named token
// and through the list at the same index.
TEST(Palette, EveryTokenResolvesExactlyInLightAndDark) {
    struct Row {
        const DynamicColor& token;
        const char* name;
        std::uint32_t light, dark;
    };
    const Row rows[] = {
        {Palette::ground, "ground", 0xf7f6f3, 0x0f1113},
        {Palette::surface, "surface", 0xffffff, 0x141719},
        {Palette::surfaceRaised, "surfaceRaised", 0xffffff, 0x181b1f},
        {Palette::field, "field", 0xefeeea, 0x1a1d21},
        {Palette::control, "control", 0xe6e4df, 0x23272c},
        {Palette::border, "border", 0xe4e2dd, 0x1e2227},
        {Palette::borderStrong, "borderStrong", 0xd6d4ce, 0x2a2e34},
        {Palette::borderActive, "borderActive", 0xbdbbb5, 0x3a3f46},
        {Palette::text, "text", 0x16181b, 0xe8e6e1},
        {Palette::textSecondary, "textSecondary", 0x4a5058, 0xa9aeb5},
        {Palette::textMuted, "textMuted", 0x6b7179, 0x8a9099},
        {Palette::textFaint, "textFaint", 0x8a9099, 0x6f757d},
        {Palette::textDisabled, "textDisabled", 0xb4b8bd, 0x4a5058},
        {Palette::amber, "amber", 0xf0b341, 0xf0b341},
        {Palette::amberDim, "amberDim", 0xe8cf94, 0x4a3a16},
        {Palette::amberGround, "amberGround", 0xfbf1da, 0x1f1a10},
        {Palette::blue, "blue", 0x5b9cf6, 0x5b9cf6},
        {Palette::green, "green", 0x4cc38a, 0x4cc38a},
        {Palette::blueTrack, "blueTrack", 0xcfdff7, 0x25344b},
        {Palette::teal, "teal", 0x3dbfa8, 0x3dbfa8},
        {Palette::clay, "clay", 0xd97757, 0xd97757},
        {Palette::danger, "danger", 0xe5676b, 0xe5676b},
        {Palette::onDanger, "onDanger", 0xffffff, 0xffffff},
        {Palette::onAccent, "onAccent", 0x0f1113, 0x0f1113},
        {Palette::shadow, "shadow", 0x000000, 0x000000},
        {Palette::amberText, "amberText", 0x885c0b, 0xf0b341},
        {Palette::blueText, "blueText", 0x0b5ed0, 0x5b9cf6},
        {Palette::greenText, "greenText", 0x26714d, 0x4cc38a},
        {Palette::tealText, "tealText", 0x247062, 0x3dbfa8},
        {Palette::dangerText, "dangerText", 0xc22126, 0xe5676b},
        {Palette::mutedText, "mutedText", 0x5f646b, 0x8a9099},
        {Palette::faintText, "faintText", 0x656b74, 0x6f757d},
    };
    // Fatal, because the loop indexes Palette::all by row. It also catches a token added to the
    // palette without a row here.
    ASSERT_EQ(std::size(rows), Palette::all.size());
    // Splits the hex value here rather than calling Color::hex, so an error in that function
    // cannot hide itself. For example, 0xf7f6f3 gives 247, 246 and 243, each divided by 255, with
    // full opacity.
    auto components = [](std::uint32_t hex) {
        return Color{((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, 1.0};
    };
    int fixed = 0;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(row.token.name, row.name);
        EXPECT_STREQ(Palette::all[i].name, row.name) << "declared order";
        EXPECT_EQ(row.token.resolve(ColorScheme::light), components(row.light));
        EXPECT_EQ(row.token.resolve(ColorScheme::dark), components(row.dark));
        // isFixed adds 1 for a token with the same colour in both schemes, such as amber; the
        // total is checked after the loop.
        fixed += row.token.isFixed();
    }
    // Nine fixed tokens; sixteen, and the seven text shades, follow the appearance.
    EXPECT_EQ(fixed, 9);
}

TEST(Palette, HexComponentsAndCssText) {
    EXPECT_EQ(Color::hex(0xFF0080).red, 1.0);
    EXPECT_EQ(Color::hex(0xFF0080).green, 0.0);
    // 0x80 is 128, and channels are divided by 255 rather than 256, so this is slightly more than
    // a half while 0xFF is exactly 1.
    EXPECT_EQ(Color::hex(0xFF0080).blue, 128 / 255.0);
    EXPECT_EQ(Color::hex(0xFF0080).opacity, 1.0);
    // The top byte is ignored.
    EXPECT_EQ(Color::hex(0xAB0F1113), Palette::onAccent.light);
    EXPECT_EQ(Palette::onAccent.light, (Color{15 / 255.0, 17 / 255.0, 19 / 255.0, 1}));
    // An opaque colour is written as hex digits. A translucent one needs rgba(), with channels
    // back in 0 to 255: 0xe8e6e1 becomes 232, 230, 225.
    EXPECT_EQ(Palette::textMuted.light.css(), "#6b7179");
    EXPECT_EQ(Palette::text.dark.withOpacity(0.06).css(), "rgba(232,230,225,0.06)");
    // Shared values stay distinct tokens.
    EXPECT_EQ(Palette::textFaint.light, Palette::textMuted.dark);
    EXPECT_EQ(Palette::ground.dark, Palette::onAccent.dark);
    EXPECT_EQ(Palette::onDanger.light, Palette::surface.light);
    EXPECT_STRNE(Palette::surface.name, Palette::surfaceRaised.name);
}

// Checks faces by their PostScript names in both directions, then the size of each text style,
// then the Pango fonts made from the two.
TEST(Typeface, PostScriptNamesAndDesignSizes) {
    const std::pair<Typeface, const char*> names[] = {
        {Typeface::display, "SpaceGrotesk-Bold"},        {Typeface::text, "IBMPlexSans"},
        {Typeface::textSemibold, "IBMPlexSans-SmBld"},   {Typeface::mono, "JetBrainsMono-Regular"},
        {Typeface::monoBold, "JetBrainsMono-Bold"},      {Typeface::monoItalic, "JetBrainsMono-Italic"},
        {Typeface::monoBoldItalic, "JetBrainsMono-BoldItalic"}};
    for (auto [face, name] : names) {
        EXPECT_EQ(typeface::postScriptName(face), name);
        EXPECT_EQ(typeface::named(name), face);
    }
    // Names must match exactly: wrong case, a family without its style, an empty name and a longer
    // spelling of the weight each find nothing.
    for (const char* other : {"ibmplexsans-smbld", "JetBrainsMono", "SpaceGrotesk", "", "IBMPlexSans-SemiBold"})
        EXPECT_EQ(typeface::named(other), std::nullopt) << other;

    const std::pair<TextStyle, double> sizes[] = {
        {TextStyle::largeTitle, 26}, {TextStyle::title, 22},    {TextStyle::title2, 17},   {TextStyle::title3, 15},
        {TextStyle::headline, 13},   {TextStyle::subheadline, 12}, {TextStyle::body, 13},  {TextStyle::callout, 13},
        {TextStyle::footnote, 12},   {TextStyle::caption, 11},  {TextStyle::caption2, 10}};
    for (auto [style, size] : sizes) EXPECT_EQ(typeface::designSize(style), size);

    // A style's font is its design size at the desktop's text scale (1 without GTK).
    auto scale = Typography::textScale();
    // Pango sizes are whole numbers, so the scaled size is rounded: at a scale of 1, 10 points are
    // 10 * PANGO_SCALE. The scale is read above rather than taken as 1, because the desktop
    // decides it once GTK is running.
    EXPECT_EQ(typeface::font(Typeface::text, TextStyle::caption2).get_size(), std::lround(10 * scale * PANGO_SCALE));
    EXPECT_EQ(typeface::font(Typeface::display, TextStyle::largeTitle).get_size(), std::lround(26 * scale * PANGO_SCALE));
    // This overload takes a size in place of a text style. The one face value has to set family,
    // weight and slant separately in the description.
    auto fixed = typeface::font(Typeface::monoBoldItalic, 7.4);
    EXPECT_EQ(fixed.get_family(), "JetBrains Mono");
    EXPECT_EQ(fixed.get_weight(), Pango::Weight::BOLD);
    EXPECT_EQ(fixed.get_style(), Pango::Style::ITALIC);
    // An absolute size is in device units, so Pango does not scale it again by the font
    // resolution.
    EXPECT_TRUE(fixed.get_size_is_absolute());
}

// Each row repeats a token's face, size and text style, in the order of Typography::all. The
// second half checks the class name, the kernings and the icon sizes.
TEST(Typography, TokensAndIconSizes) {
    struct Row {
        const FontToken& token;
        const char* name;
        Typeface face;
        double size;
        TextStyle style;
    };
    const Row rows[] = {
        {Typography::screenTitle, "screenTitle", Typeface::display, 26, TextStyle::largeTitle},
        {Typography::sectionTitle, "sectionTitle", Typeface::display, 15, TextStyle::title3},
        {Typography::rowTitle, "rowTitle", Typeface::textSemibold, 13, TextStyle::body},
        {Typography::body, "body", Typeface::text, 13, TextStyle::body},
        {Typography::summary, "summary", Typeface::text, 12, TextStyle::subheadline},
        {Typography::footnote, "footnote", Typeface::text, 12, TextStyle::footnote},
        {Typography::caption, "caption", Typeface::text, 11, TextStyle::caption},
        {Typography::captionBold, "captionBold", Typeface::textSemibold, 11, TextStyle::caption},
        {Typography::statusLabel, "statusLabel", Typeface::textSemibold, 10, TextStyle::caption2},
        {Typography::mono, "mono", Typeface::mono, 12, TextStyle::footnote},
        {Typography::monoSmall, "monoSmall", Typeface::mono, 11, TextStyle::caption},
        {Typography::code, "code", Typeface::mono, 17, TextStyle::title2},
    };
    // Fatal, because the loop indexes Typography::all by row.
    ASSERT_EQ(std::size(rows), Typography::all.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(Typography::all[i].name, rows[i].name);
        EXPECT_EQ(rows[i].token.face, rows[i].face);
        EXPECT_EQ(rows[i].token.size, rows[i].size);
        EXPECT_EQ(rows[i].token.style, rows[i].style);
        // A token's design size is its text style's design size.
        EXPECT_EQ(typeface::designSize(rows[i].token.style), rows[i].size);
    }
    EXPECT_EQ(Typography::body.cssClass(), "type-body");
    EXPECT_EQ(Typography::overlineKerning, 0.5);
    EXPECT_EQ(Typography::codeKerning, 4);

    EXPECT_EQ(Typography::iconSize(10), IconSize::tiny);
    EXPECT_EQ(Typography::iconSize(13), IconSize::small);
    EXPECT_EQ(Typography::iconSize(17), IconSize::regular);
    // An icon size is found by its exact value. 13.5 is not rounded to 13, and 16 does not fall to
    // the nearest one, 17.
    for (double other : {13.5, 0.0, 16.0, -10.0}) EXPECT_EQ(Typography::iconSize(other), std::nullopt) << other;
    EXPECT_EQ(Typography::points(IconSize::tiny), 10);
}

TEST(Measures, ScalesAndPresets) {
    EXPECT_EQ(Spacing::scale.size(), 15u);
    EXPECT_EQ(Spacing::scale.front(), 2);
    EXPECT_EQ(Spacing::scale.back(), 64);
    // The scale must not descend anywhere; is_sorted would accept two equal neighbours.
    EXPECT_TRUE(std::is_sorted(Spacing::scale.begin(), Spacing::scale.end()));
    // The gutters are steps of the scale under another name, so they must equal those steps.
    EXPECT_EQ(Spacing::gutter, Spacing::pt20);
    EXPECT_EQ(Spacing::barGutter, Spacing::pt16);
    EXPECT_EQ(Radius::scale, (std::array<double, 4>{8, 12, 16, 22}));
    EXPECT_EQ(Size::hitTarget, 44);
    EXPECT_EQ(Size::segment, 28);
    EXPECT_EQ(Size::dot, 8);
    EXPECT_EQ(Stroke::dropDash, (std::array<double, 2>{8, 6}));
    EXPECT_EQ(Dim::placeholder, 0.38);

    EXPECT_EQ(Elevation::floating, (Elevation{0.18, 12, 4}));
    // Each of these three differs from floating in one field, so an equality that skipped opacity,
    // blur or offset would fail one of them.
    EXPECT_NE(Elevation::floating, (Elevation{0.18, 12, 5}));
    EXPECT_NE(Elevation::floating, (Elevation{0.19, 12, 4}));
    EXPECT_NE(Elevation::floating, (Elevation{0.18, 13, 4}));
    EXPECT_EQ(Elevation::lifted, (Elevation{0.28, 18, 8}));
    // The fields appear in another order in CSS: the third, 4, is the vertical offset, the second,
    // 12, is the blur, and the first is the opacity of black. The horizontal offset is 0.
    EXPECT_EQ(Elevation::floating.css(), "0 4px 12px rgba(0,0,0,0.18)");
    EXPECT_EQ(Elevation::liftedScale, 1.03);
    EXPECT_EQ(Elevation::liftedTilt, -2);
}

// Checks the values and the easing function without running an animation, so no frame clock is
// needed.
TEST(Motion, SpringsAndCurves) {
    // A spring's stiffness for mass 1 comes from its response: (2π / 0.2)².
    EXPECT_NEAR(Motion::quick.stiffness(), 986.96, 0.01);
    EXPECT_EQ(Motion::quick.dampingFraction, 0.85);
    EXPECT_EQ(Motion::release.duration, 0.5);
    EXPECT_EQ(Motion::settle.duration, 0.25);
    EXPECT_EQ(Motion::page.duration, 0.3);
    EXPECT_EQ(Motion::fade.kind, Motion::Kind::easeOut);
    EXPECT_EQ(Motion::fade.duration, 0.2);
    EXPECT_EQ(Motion::screen.kind, Motion::Kind::easeInOut);
    EXPECT_TRUE(Motion::pulse.repeatsForever);
    EXPECT_FALSE(Motion::fade.repeatsForever);

    // Ease-out is the cubic Bézier (0, 0, 0.58, 1): fast first, never past the end.
    EXPECT_EQ(Motion::fade.ease(0), 0);
    EXPECT_EQ(Motion::fade.ease(1), 1);
    // A straight line would give 0.5 here and this curve gives about 0.68, so the bound tells the
    // two apart without fixing the solver's digits.
    EXPECT_GT(Motion::fade.ease(0.5), 0.65);
    EXPECT_NEAR(Motion::screen.ease(0.5), 0.5, 1e-6);  // ease-in-out is symmetric
    // The slow start keeps ease-in-out below the straight line early on, at about 0.08 here.
    EXPECT_LT(Motion::screen.ease(0.2), 0.2);
    double previous = 0;
    // Samples the curve in steps of 0.05 and keeps the last value, so a dip between neighbouring
    // samples fails; equal values are allowed.
    for (double p = 0.05; p <= 1.0; p += 0.05) {
        EXPECT_GE(Motion::pulse.ease(p), previous);
        previous = Motion::pulse.ease(p);
    }
}
