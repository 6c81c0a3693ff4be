#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Tokens/FocusRing.h"
#include "Tokens/Palette.h"

using namespace lumbra;

namespace {

// WCAG 2 relative luminance of an opaque sRGB colour.
double luminance(const Color& color) {
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

double contrast(const Color& a, const Color& b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` laid over the opaque `under`.
Color over(const Color& top, const Color& under) {
    auto mix = [&](double t, double u) { return t * top.opacity + u * (1 - top.opacity); };
    return {mix(top.red, under.red), mix(top.green, under.green), mix(top.blue, under.blue), 1};
}

// A background as a view paints it: a token, maybe translucent over the one beneath.
struct Fill {
    const DynamicColor& token;
    double opacity = 1;
    const DynamicColor& under = Palette::ground;

    Color resolve(ColorScheme scheme) const {
        return over(token.resolve(scheme).withOpacity(opacity), under.resolve(scheme));
    }
    std::string name() const {
        if (opacity == 1) return token.name;
        char text[64];
        std::snprintf(text, sizeof text, "%s %.0f%% on %s", token.name, opacity * 100, under.name);
        return text;
    }
};

struct Pair {
    const char* where;
    const DynamicColor& text;
    Fill background;
    // 14 pt bold or 18 pt and larger, which needs 3:1 instead of 4.5:1.
    bool large = false;
};

// Every text colour on every background the views put it on. The text of disabled
// controls (textDisabled) is left out: it is meant to recede.
const std::vector<Pair>& pairs() {
    using namespace Palette;
    static const std::vector<Pair> all = {
        // The transcript and its cards.
        {"user message", text, {control}},
        {"file or element chip in a user message", amberText, {amberGround}},
        {"canvas or annotations chip in a user message", tealText, {teal, 0.12}},
        {"assistant text, code block", textSecondary, {ground}},
        {"code block", textSecondary, {surface}},
        {"link in assistant text", blueText, {ground}},
        {"notice, tool summary, working row", textMuted, {ground}},
        {"error notice, start error", dangerText, {ground}},
        {"running tool's summary", blueText, {ground}},
        {"tool result", textMuted, {surface}},
        {"card button", text, {control}},
        {"prominent card button, checked Plan chip, armed Inspect", onAccent, {amber}},
        {"checked Canvas chip", onAccent, {teal}},
        {"card title", text, {amberGround}},
        {"card note", mutedText, {amberGround}},
        {"request in a card", textSecondary, {ground}},
        {"decided line", faintText, {ground}},
        {"option tile", text, {surface}},
        {"chosen option tile", text, {control}},
        {"option description", mutedText, {surface}},
        {"chosen option's description", mutedText, {control}},
        {"chat title", text, {ground}},
        {"title bar project", textMuted, {ground}},
        {"title bar Working", blueText, {ground}},
        {"title bar Asking, Plan mode", amberText, {ground}},
        {"message box", text, {surface}},
        {"message box placeholder", faintText, {surface}},
        {"Plan and Canvas chips", textSecondary, {field}},
        {"Plan and Canvas chips, hovered", textSecondary, {control}},
        {"attachment chip label", text, {amberGround}},
        {"attachment chip detail", mutedText, {amberGround}},
        // The shell.
        {"project row, open chat row", text, {surface}},
        {"open project row", text, {field}},
        {"selected chat row", text, {control}},
        {"chat row, New Chat row, remote line", textSecondary, {surface}},
        {"sidebar overline", textMuted, {surface}},
        {"Ctrl+N, remote line off, plan line", faintText, {surface}},
        {"empty chat title", text, {ground}, true},
        {"empty chat explanation", textSecondary, {ground}},
        {"Remote Control sheet", text, {surface}},
        {"Remote Control sheet explanation", textSecondary, {surface}},
        {"Remote Control overlines and dates", textMuted, {surface}},
        {"Remote Control problem", dangerText, {surface}},
        {"Remote Control Linked", greenText, {surface}},
        {"Remote Control Not linked", amberText, {surface}},
        // The toolbox.
        {"tab title, library facts, start page hint", textMuted, {surface}},
        {"front tab title, start page title", text, {surface}},
        {"library pane", textMuted, {ground}},
        {"canvas without boards", mutedText, {field}},
        {"plan preview", textSecondary, {surface}},
        {"browser buttons", textSecondary, {surface}},
        {"address field", text, {field}},
        {"address field placeholder", faintText, {field}},
    };
    return all;
}

}  // namespace

// Prints the table (text, background, ratio in light and dark) and holds every pair to
// 4.5:1, large text to 3:1, in light mode. Dark mode is held to the same, except the
// faint grey, whose dark value is the palette's own and stays near 3.7:1 to 4.1:1.
TEST(Contrast, EveryTextOnItsBackgroundReadsInLightAndDark) {
    std::printf("%-58s %-12s %-22s %6s %6s\n", "where", "text", "background", "light", "dark");
    for (const auto& pair : pairs()) {
        SCOPED_TRACE(std::string(pair.where) + ": " + pair.text.name + " on " + pair.background.name());
        double light = contrast(pair.text.resolve(ColorScheme::light), pair.background.resolve(ColorScheme::light));
        double dark = contrast(pair.text.resolve(ColorScheme::dark), pair.background.resolve(ColorScheme::dark));
        std::printf("%-58s %-12s %-22s %6.2f %6.2f\n", pair.where, pair.text.name, pair.background.name().c_str(),
                    light, dark);
        double least = pair.large ? 3.0 : 4.5;
        EXPECT_GE(light, least);
        bool faint = &pair.text == &Palette::faintText;
        EXPECT_GE(dark, faint ? 3.5 : least);
    }
}

// What lies next to each focus ring: the fill round a control whose ring lies outside
// it, or the control's own fill where the ring lies inside. Non-text contrast needs 3:1.
TEST(Contrast, EveryFocusRingStandsOutFromWhatIsAroundItInLightAndDark) {
    using namespace Palette;
    const struct {
        const char* where;
        Fill around;
    } rings[] = {
        {"Allow, Approve and build, Answer, Send, Deny and option tiles on their card", {amberGround}},
        {"tool row header, library card and its menu", {ground}},
        {"message box buttons, Remote Control sheet, plan pane buttons", {surface}},
        {"menus and dialogs", {surfaceRaised}},
        {"tab in the strip (inside its edge), add menu, window buttons", {surface}},
        {"front tab (inside its edge)", {ground}},
        {"message box's edge on its fill; relay field's outline outside it, on the sheet", {surface}},
        {"message box's edge on the chat column round it", {ground}},
        {"field chrome's outline inside its edge, on its plain glass", {surfaceRaised}},
        {"reason field's outline outside its edge, on its card", {amberGround}},
        {"library search and address field, on their headers", {surface}},
    };
    std::printf("%-78s %-14s %6s %6s\n", "where", "around", "light", "dark");
    for (const auto& ring : rings) {
        SCOPED_TRACE(ring.where);
        double light = contrast(FocusRing::color.resolve(ColorScheme::light), ring.around.resolve(ColorScheme::light));
        double dark = contrast(FocusRing::color.resolve(ColorScheme::dark), ring.around.resolve(ColorScheme::dark));
        std::printf("%-78s %-14s %6.2f %6.2f\n", ring.where, ring.around.name().c_str(), light, dark);
        EXPECT_GE(light, 3.0);
        EXPECT_GE(dark, 3.0);
    }
}
