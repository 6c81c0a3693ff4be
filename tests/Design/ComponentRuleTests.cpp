// The rules of the design system's components, as plain functions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Components/Chip.h"
#include "Components/FieldChrome.h"
#include "Components/GlassSurface.h"
#include "Components/KeyPresses.h"
#include "Components/LayerGlyph.h"
#include "Components/LetterTile.h"
#include "Components/PrimaryButton.h"
#include "Components/PulseDot.h"
#include "Components/SideScroller.h"
#include "Components/SkeletonPulse.h"
#include "Components/WrapRowPlacement.h"
#include "Styles/Appearance.h"
#include "Styles/StyleSheet.h"
#include "Tokens/Palette.h"

using namespace lumbra;

TEST(GlassSurface, TheFirstRuleThatAppliesDecides) {
    using T = GlassTone;
    using L = GlassLook;
    struct Row {
        T tone;
        GlassContext context;
        L look;
    };
    const Row rows[] = {
        // Directly on the window: real glass, whatever the tone.
        {T::plain, {}, L::glass},
        {T::accent, {}, L::glass},
        {T::frosted, {}, L::glass},
        // Lifted wins over everything, on glass or not.
        {T::accent, {true, false, std::nullopt}, L::flat},
        {T::plain, {true, true, T::frosted}, L::flat},
        // On frosted glass: plain and frosted take the frosted piece; the others a wash.
        {T::plain, {false, true, T::frosted}, L::frostedPiece},
        {T::frosted, {false, true, T::frosted}, L::frostedPiece},
        {T::selected, {false, true, T::frosted}, L::wash},
        {T::accent, {false, true, T::frosted}, L::wash},
        {T::danger, {false, true, T::frosted}, L::wash},
        // On any other glass, never the frosted piece.
        {T::plain, {false, true, T::plain}, L::wash},
        {T::frosted, {false, true, T::selected}, L::wash},
        {T::plain, {false, true, T::accent}, L::wash},
        {T::frosted, {false, true, T::danger}, L::wash},
        // Marked on glass with nothing underneath: a wash.
        {T::plain, {false, true, std::nullopt}, L::wash},
        // A tone underneath without being on glass doesn't happen, and changes nothing.
        {T::plain, {false, false, T::frosted}, L::glass},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GlassSurface::look(row.tone, row.context), row.look)
            << glassTone::name(row.tone) << " lifted " << row.context.isLifted << " onGlass " << row.context.isOnGlass;
}

TEST(KeyPresses, AKeyShowsTheRingWhereverItSendsTheKeyboardAndAClickNothingNew) {
    using P = KeyPresses::Press;
    using A = KeyPresses::Arrival;
    struct Row {
        P last;
        bool lastInThisWindow;
        A arrival;
        bool shows;
        const char* what;
    };
    const Row rows[] = {
        {P::key, true, A::moved, true, "a menu item or a tab chosen by a key, a control that went"},
        {P::key, false, A::moved, true, "Return in a dialog adds what replaces the window's control"},
        {P::key, false, A::activated, true, "a dialog closed by a key gives the keyboard back"},
        {P::key, true, A::activated, false, "the desktop brings the window back after its own key"},
        {P::pointer, true, A::moved, false, "a click moved the keyboard"},
        {P::pointer, false, A::moved, false, "a click in a dialog moved the window's keyboard"},
        {P::pointer, false, A::activated, false, "a dialog closed by a click"},
        {P::none, false, A::moved, false, "the app moved the keyboard before any press"},
        {P::none, false, A::activated, false, "the first window comes up"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KeyPresses::showsRing(row.last, row.lastInThisWindow, row.arrival), row.shows) << row.what;
}

TEST(GlassTone, ColoursOfEachTone) {
    EXPECT_FALSE(glassTone::tint(GlassTone::plain));
    EXPECT_EQ(StyleSheet::reference(*glassTone::tint(GlassTone::selected)), "alpha(@lumbra_text, 0.14)");
    EXPECT_EQ(StyleSheet::reference(*glassTone::tint(GlassTone::accent)), "alpha(@lumbra_amber, 0.8)");
    EXPECT_EQ(StyleSheet::reference(*glassTone::tint(GlassTone::danger)), "alpha(@lumbra_danger, 0.8)");
    EXPECT_EQ(StyleSheet::reference(*glassTone::tint(GlassTone::frosted)), "alpha(@lumbra_surfaceRaised, 0.6)");
    auto washPlain = glassTone::wash(GlassTone::plain);
    EXPECT_EQ(StyleSheet::reference(washPlain.fill), "alpha(@lumbra_text, 0.06)");
    EXPECT_EQ(StyleSheet::reference(washPlain.border), "alpha(@lumbra_text, 0.14)");
    EXPECT_EQ(StyleSheet::reference(glassTone::wash(GlassTone::selected).border), "alpha(@lumbra_text, 0.28)");
    EXPECT_STREQ(glassTone::flat(GlassTone::selected).fill.name, "control");
    EXPECT_STREQ(glassTone::flat(GlassTone::selected).border.name, "borderActive");
    EXPECT_STREQ(glassTone::flat(GlassTone::frosted).fill.name, "surfaceRaised");
    EXPECT_STREQ(glassTone::flat(GlassTone::accent).border.name, "amber");
    // The frosted piece is strong in light and faint in dark.
    auto light = glassTone::frostedPiece(ColorScheme::light), dark = glassTone::frostedPiece(ColorScheme::dark);
    EXPECT_EQ(light.fill.top.opacity, 0.85);
    EXPECT_EQ(light.fill.bottom.opacity, 0.5);
    EXPECT_EQ(light.rim.top.opacity, 1.0);
    EXPECT_EQ(light.rim.bottom.opacity, 0.55);
    EXPECT_EQ(dark.fill.top.opacity, 0.13);
    EXPECT_EQ(dark.fill.bottom.opacity, 0.05);
    EXPECT_EQ(dark.rim.top.opacity, 0.26);
    EXPECT_EQ(dark.rim.bottom.opacity, 0.08);
    EXPECT_EQ(dark.fill.top.red, 1.0);
}

TEST(WrapRowPlacement, FlowsSizesIntoRows) {
    using namespace WrapRowPlacement;
    // Three children in 100: the third passes the width (82 + 50 = 132) and wraps.
    auto frames = WrapRowPlacement::frames({{40, 20}, {30, 24}, {50, 20}}, 100, 6, 8);
    EXPECT_EQ(frames, (std::vector<Frame>{{0, 0, 40, 20}, {46, 0, 30, 24}, {0, 32, 50, 20}}));
    EXPECT_EQ(bounds(frames), (SizeF{76, 52}));
    // Unbounded: one row.
    auto wide = WrapRowPlacement::frames({{40, 20}, {30, 24}, {50, 20}}, INFINITY, 6, 8);
    EXPECT_EQ(wide, (std::vector<Frame>{{0, 0, 40, 20}, {46, 0, 30, 24}, {82, 0, 50, 20}}));
    EXPECT_EQ(bounds(wide), (SizeF{132, 24}));
    // A right edge exactly on the width stays in the row.
    EXPECT_EQ(WrapRowPlacement::frames({{40, 20}, {30, 24}}, 76, 6, 8)[1], (Frame{46, 0, 30, 24}));
    // A first child wider than the row stays put; the next one wraps below it.
    EXPECT_EQ(WrapRowPlacement::frames({{120, 10}, {10, 10}}, 100, 6, 8),
              (std::vector<Frame>{{0, 0, 120, 10}, {0, 18, 10, 10}}));
    // A row is as tall as its tallest child; children keep to the row's top.
    auto rows = WrapRowPlacement::frames({{10, 20}, {10, 40}, {10, 24}, {10, 5}}, 40, 5, 8);
    EXPECT_EQ(rows[2], (Frame{30, 0, 10, 24}));
    EXPECT_EQ(rows[3], (Frame{0, 48, 10, 5}));
    // Width 0 with spacing: every child in a row of its own.
    auto narrow = WrapRowPlacement::frames({{10, 10}, {10, 10}, {10, 10}}, 0, 4, 2);
    EXPECT_EQ(narrow[2], (Frame{0, 24, 10, 10}));
    EXPECT_TRUE(WrapRowPlacement::frames({}, 100, 6, 8).empty());
    EXPECT_EQ(bounds({}), (SizeF{0, 0}));
}

TEST(LayerGlyph, SpinnerAndPulseFollowTheClock) {
    constexpr double start = 0;  // 1 January 2001: the start of every period
    EXPECT_DOUBLE_EQ(LayerGlyph::spinnerAngle(start), 0);
    EXPECT_NEAR(LayerGlyph::spinnerAngle(start + 0.25), std::numbers::pi / 2, 1e-6);
    EXPECT_NEAR(LayerGlyph::spinnerAngle(start + 0.5), std::numbers::pi, 1e-6);
    EXPECT_NEAR(LayerGlyph::spinnerAngle(start + 1.25), std::numbers::pi / 2, 1e-6);
    // The ring starts at rest at 80 %, then grows and fades, fast at first.
    EXPECT_DOUBLE_EQ(LayerGlyph::pulseScale(start), 1);
    EXPECT_DOUBLE_EQ(LayerGlyph::pulseOpacity(start), 0.8);
    EXPECT_NEAR(LayerGlyph::pulseProgress(start + 0.8), 0.75, 1e-9);  // halfway: 1 - 0.5²
    EXPECT_NEAR(LayerGlyph::pulseScale(start + 0.8), 2.05, 1e-9);
    EXPECT_NEAR(LayerGlyph::pulseOpacity(start + 0.8), 0.2, 1e-9);
    EXPECT_NEAR(LayerGlyph::pulseScale(start + 1.6 - 1e-9), 2.4, 1e-6);
    EXPECT_NEAR(LayerGlyph::pulseOpacity(start + 1.6 - 1e-9), 0, 1e-6);
    EXPECT_DOUBLE_EQ(PulseDot::period, 1.6);
    EXPECT_EQ(PulseDot::ringProgress(start + 0.8), LayerGlyph::pulseProgress(start + 0.8));
    // The reference date.
    EXPECT_DOUBLE_EQ(LayerGlyph::secondsSince2001(std::chrono::system_clock::from_time_t(978307200)), 0);
}

TEST(SkeletonPulse, OpacityIsARaisedCosineOnTheClock) {
    constexpr double start = 0;
    EXPECT_NEAR(SkeletonPulse::opacity(start), 1.0, 1e-9);
    EXPECT_NEAR(SkeletonPulse::opacity(start + 0.8), 0.38, 1e-9);
    EXPECT_NEAR(SkeletonPulse::opacity(start + 0.4), 0.69, 1e-9);
    EXPECT_NEAR(SkeletonPulse::opacity(start + 1.2), 0.69, 1e-9);
    EXPECT_NEAR(SkeletonPulse::opacity(start + 1.6), 1.0, 1e-9);
    // Years later the wave is in the same place of its period.
    EXPECT_NEAR(SkeletonPulse::opacity(1.6 * 500'000'000 + 0.8), 0.38, 1e-6);
}

TEST(LetterTile, MetricsAndLooks) {
    EXPECT_DOUBLE_EQ(LetterTile::metrics(20).cornerRadius, 5.5);
    EXPECT_DOUBLE_EQ(LetterTile::metrics(20).letterSize, 7.4);
    EXPECT_NEAR(LetterTile::metrics(18).cornerRadius, 4.95, 1e-12);
    EXPECT_NEAR(LetterTile::metrics(18).letterSize, 6.66, 1e-12);
    EXPECT_DOUBLE_EQ(LetterTile::metrics(40).cornerRadius, 11);

    struct Row {
        bool faint, symbol;
        bool muted;
        const char* fill;
        const char* content;
    };
    const Row rows[] = {
        {false, false, false, "clay", "onAccent"},    // full: the ink, letters on accent
        {true, false, true, "field", "textFaint"},    // faint: quiet letters on the field
        {false, true, true, "field", "textMuted"},    // a symbol is always muted
        {true, true, true, "field", "textMuted"},
    };
    for (const auto& row : rows) {
        auto look = LetterTile::look(Palette::clay, row.faint, row.symbol);
        EXPECT_EQ(look.muted, row.muted);
        EXPECT_STREQ(look.fill.name, row.fill);
        EXPECT_STREQ(look.content.name, row.content);
    }
}

TEST(PrimaryButton, LookTable) {
    using Look = PrimaryButton::Look;
    EXPECT_EQ(PrimaryButton::look(true, false, GlassTone::plain), (Look{false, Palette::onAccent, GlassTone::accent, true}));
    EXPECT_EQ(PrimaryButton::look(true, true, GlassTone::plain), (Look{true, Palette::onAccent, GlassTone::accent, true}));
    EXPECT_EQ(PrimaryButton::look(false, true, GlassTone::plain), (Look{true, Palette::onAccent, GlassTone::accent, false}));
    EXPECT_EQ(PrimaryButton::look(false, false, GlassTone::plain),
              (Look{false, Palette::textDisabled, GlassTone::plain, false}));
    EXPECT_EQ(PrimaryButton::look(false, false, GlassTone::danger).tone, GlassTone::danger);
}

TEST(Chip, PresetsAndTextColours) {
    EXPECT_EQ(ChipStyle::toolTab.radius, 8);
    EXPECT_EQ(ChipStyle::toolTab.height, 32);
    EXPECT_FALSE(ChipStyle::tab.radius);
    EXPECT_EQ(ChipStyle::tab.height, 36);
    EXPECT_EQ(ChipStyle::tile.height, 44);
    EXPECT_STREQ(ChipStyle::pill.font.name, "monoSmall");
    EXPECT_STREQ(ChipStyle::key.restText.name, "textSecondary");
    EXPECT_STREQ(Chip::textColor(ChipStyle::tile, true).name, "text");
    EXPECT_STREQ(Chip::textColor(ChipStyle::tile, false).name, "textSecondary");
    EXPECT_STREQ(Chip::textColor(ChipStyle::strip, false).name, "textMuted");
}

TEST(FieldChrome, Metrics) {
    EXPECT_EQ(FieldChrome::metrics(FieldSize::regular), (FieldMetrics{14, 44, 12}));
    EXPECT_EQ(FieldChrome::metrics(FieldSize::large), (FieldMetrics{20, 56, 16}));
}

TEST(Appearance, RawValuesLabelsAndSchemes) {
    const std::tuple<Appearance, const char*, const char*, std::optional<ColorScheme>> rows[] = {
        {Appearance::system, "system", "Auto", std::nullopt},
        {Appearance::light, "light", "Light", ColorScheme::light},
        {Appearance::dark, "dark", "Dark", ColorScheme::dark},
    };
    for (const auto& [value, raw, label, scheme] : rows) {
        EXPECT_EQ(appearance::rawValue(value), raw);
        EXPECT_EQ(appearance::fromRawValue(raw), value);
        EXPECT_EQ(appearance::label(value), label);
        EXPECT_EQ(appearance::colorScheme(value), scheme);
        EXPECT_FALSE(appearance::symbol(value));
    }
    for (const char* other : {"Dark", "", "auto", "System", "dark "})
        EXPECT_EQ(appearance::fromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(appearance::allCases, (std::array{Appearance::system, Appearance::light, Appearance::dark}));
    EXPECT_EQ(appearance::storageKey, "appearance");
}

TEST(SideScroller, ScrollsAsLittleAsItMustToShowASpanWholeAndFadesTheCutEdges) {
    struct Row {
        double offset, view, content, start, end, shown;
    };
    const Row rows[] = {
        {0, 300, 900, 100, 200, 0},      // already in view: stays
        {0, 300, 900, 700, 820, 520},    // past the end: its end comes to the view's end
        {600, 300, 900, 0, 120, 0},      // before the start: its start comes to the view's start
        {600, 300, 900, 650, 760, 600},  // in view after a scroll: stays
        {0, 300, 900, 400, 800, 400},    // wider than the view: its start shows
        {500, 300, 600, 0, 100, 0},      // the offset never passes content − view
        {0, 300, 200, 150, 190, 0},      // content narrower than the view: never scrolls
    };
    for (const auto& r : rows)
        EXPECT_EQ(SideScroller::offsetShowing(r.offset, r.view, r.content, r.start, r.end), r.shown)
            << r.start << "–" << r.end << " from " << r.offset;

    using F = SideScroller::Fades;
    EXPECT_EQ(SideScroller::fades(0, 300, 300), (F{false, false}));
    EXPECT_EQ(SideScroller::fades(0, 300, 900), (F{false, true}));
    EXPECT_EQ(SideScroller::fades(600, 300, 900), (F{true, false}));
    EXPECT_EQ(SideScroller::fades(300, 300, 900), (F{true, true}));
    EXPECT_EQ(SideScroller::fades(599.7, 300, 900), (F{true, false}));  // a fraction short of the end is the end
}
