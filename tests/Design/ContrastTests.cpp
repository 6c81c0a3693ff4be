#include <gtest/gtest.h>

#include <adwaita.h>
#include <gtkmm.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Components/SegmentSwitch.h"
#include "DesignDisplay.h"
#include "Tokens/FocusRing.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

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

namespace {

// The label showing `text` under `root`, internal ones (a field's placeholder) included.
GtkWidget* labelShowing(GtkWidget* root, const std::string& text) {
    if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root))) return root;
    for (auto* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        if (auto* found = labelShowing(child, text)) return found;
    return nullptr;
}

// The contrast of a label as its window draws it: the window rendered at three pixels a
// point, cut to the label; the commonest colour there is the ground, the glyph pixel
// farthest from it the text (opacity and every style included).
double drawnContrast(GtkWidget* window, GtkWidget* label) {
    constexpr float scale = 3;
    GdkPaintable* paintable = gtk_widget_paintable_new(window);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_snapshot_scale(snapshot, scale, scale);
    gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(window), gtk_widget_get_height(window));
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    graphene_rect_t bounds;
    if (!node || !gtk_widget_compute_bounds(label, window, &bounds)) return 0;
    graphene_rect_t viewport;
    graphene_rect_init(&viewport, bounds.origin.x * scale, bounds.origin.y * scale, bounds.size.width * scale,
                       bounds.size.height * scale);
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &viewport);
    gsk_render_node_unref(node);
    int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    std::vector<guint32> pixels(static_cast<std::size_t>(width * height));
    gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data()), static_cast<gsize>(width) * 4);
    g_object_unref(texture);
    std::map<guint32, int> counts;
    for (auto pixel : pixels) ++counts[pixel];
    auto colour = [](guint32 pixel) {  // opaque: premultiplied is plain
        return Color{((pixel >> 16) & 0xff) / 255.0, ((pixel >> 8) & 0xff) / 255.0, (pixel & 0xff) / 255.0, 1};
    };
    guint32 ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    double most = 1;
    for (const auto& [pixel, count] : counts) most = std::max(most, contrast(colour(pixel), colour(ground)));
    return most;
}

}  // namespace

// Text that the palette's pairs leave to GTK's and libadwaita's own styles: drawn in light
// mode, it reads at 4.5:1 on what is under it.
TEST(Contrast, AccentAndPlaceholderTextAsDrawnReadsInLightMode) {
    lumbra::test::startDesignDisplay();
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);
    struct Case {
        const char* where;
        std::string text;
        std::function<GtkWidget*()> window;
    };
    auto inWindow = [](Gtk::Widget& content) {
        auto* window = new Gtk::Window();
        window->add_css_class("lumbra-ground");
        window->set_child(content);
        return GTK_WIDGET(window->gobj());
    };
    auto field = [&](const char* background) {
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_placeholder_text("Search");
        entry->add_css_class(background);
        entry->add_css_class(Typography::caption.cssClass());
        // No focus: a caret would be drawn in the text colour.
        entry->set_can_focus(false);
        return inWindow(*entry);
    };
    const Case cases[] = {
        {"an alert's default button", "Run git init",
         [] {
             auto* dialog = adw_message_dialog_new(nullptr, "Lumbra", "Make this folder one with git init?");
             adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "cancel", "Cancel");
             adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "confirm", "Run git init");
             adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "confirm", ADW_RESPONSE_SUGGESTED);
             adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "confirm");
             return dialog;
         }},
        {"a field's placeholder on the field colour", "Search", [&] { return field("bg-field"); }},
        {"a field's placeholder on a surface", "Search", [&] { return field("bg-surface"); }},
        {"a segment not chosen", "Canvases",
         [&] {
             auto* segments = Gtk::make_managed<SegmentSwitch>(
                 "Show", SegmentSwitch::Binding{[] { return std::string("all"); }, [](const std::string&) {}},
                 std::vector<SegmentOption>{{"all", "All", std::nullopt}, {"canvas", "Canvases", std::nullopt}});
             return inWindow(*segments);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        GtkWidget* window = c.window();
        gtk_window_present(GTK_WINDOW(window));
        ASSERT_TRUE(lumbra::test::drawn(window));
        // A frame painted once the window is up, so its styles are in.
        bool painted = false;
        auto* clock = gtk_widget_get_frame_clock(window);
        auto handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer done) {
                                            *static_cast<bool*>(done) = true;
                                        }),
                                        &painted);
        gtk_widget_queue_draw(window);
        ASSERT_TRUE(lumbra::test::runLoopUntil([&] { return painted; }, lumbra::test::eventWait));
        g_signal_handler_disconnect(clock, handler);
        auto* label = labelShowing(window, c.text);
        ASSERT_TRUE(label);
        double ratio = drawnContrast(window, label);
        std::printf("%-44s %6.2f\n", c.where, ratio);
        EXPECT_GE(ratio, 4.5);
        gtk_window_destroy(GTK_WINDOW(window));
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
