#pragma once

// Whether the keyboard's focus ring is drawn round a widget, read from the pixels of its
// window as the renderer draws it now.

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Tokens/FocusRing.h"
#include "common/Frames.h"

namespace lumbra::test {

// The window of `widget` as drawn, one pixel a point, each pixel 4 bytes: blue, green,
// red and alpha (cairo's ARGB32 in a little-endian word).
struct DrawnWindow {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra;

    explicit DrawnWindow(GtkWidget* widget) {
        auto* root = GTK_WIDGET(gtk_widget_get_root(widget));
        if (!root) return;
        int rootWidth = gtk_widget_get_width(root), rootHeight = gtk_widget_get_height(root);
        GdkPaintable* paintable = gtk_widget_paintable_new(root);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, rootWidth, rootHeight);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        g_object_unref(paintable);
        if (!node) return;
        graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(rootWidth), float(rootHeight));
        GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(root)), node, &viewport);
        gsk_render_node_unref(node);
        width = gdk_texture_get_width(texture);
        height = gdk_texture_get_height(texture);
        bgra.resize(std::size_t(width) * height * 4);
        gdk_texture_download(texture, bgra.data(), std::size_t(width) * 4);
        g_object_unref(texture);
    }

    // Whether the pixel at (x, y) is `color`, give or take what blending at an edge adds.
    bool is(int x, int y, const Color& color) const {
        if (!inside(x, y)) return false;
        const auto* p = pixel(x, y);
        auto close = [](std::uint8_t got, double want) { return std::abs(got - want * 255) <= 28; };
        return close(p[2], color.red) && close(p[1], color.green) && close(p[0], color.blue);
    }

    // Whether the pixel at (x, y) is `color` laid at least half opaque over the pixel at
    // (besideX, besideY): a line that doesn't fall on whole pixels is drawn blended with
    // what lies beside it, by how much of each pixel it covers (GTK's cairo renderer does).
    bool tinted(int x, int y, const Color& color, int besideX, int besideY) const {
        if (!inside(x, y) || !inside(besideX, besideY)) return false;
        const auto* p = pixel(x, y);
        const auto* under = pixel(besideX, besideY);
        double want[3] = {color.blue * 255, color.green * 255, color.red * 255};
        // How opaque the line is, read from the channel where it differs most from under.
        int widest = 0;
        for (int c = 1; c < 3; ++c)
            if (std::abs(want[c] - under[c]) > std::abs(want[widest] - under[widest])) widest = c;
        double span = want[widest] - under[widest];
        double alpha = std::abs(span) < 1 ? 1 : std::clamp((p[widest] - under[widest]) / span, 0.0, 1.0);
        if (alpha < 0.5) return false;
        for (int c = 0; c < 3; ++c)
            if (std::abs(p[c] - (alpha * want[c] + (1 - alpha) * under[c])) > 28) return false;
        return true;
    }

    // Whether the pixel at (x, y) differs from the one there in `other`, a picture of the
    // same window, by more than a blend's rounding.
    bool differs(const DrawnWindow& other, int x, int y) const {
        if (!inside(x, y) || !other.inside(x, y)) return false;
        const auto* p = pixel(x, y);
        const auto* q = other.pixel(x, y);
        for (int c = 0; c < 3; ++c)
            if (std::abs(p[c] - q[c]) > 16) return true;
        return false;
    }

private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    const std::uint8_t* pixel(int x, int y) const { return &bgra[(std::size_t(y) * width + x) * 4]; }
};

// Whether a ring in the focus colour runs along each of the widget's four sides, inside
// or outside its edge, at the middle of the side, where the window differs from itself
// without the keyboard: a border or a text that has the ring's colour anyway is no ring.
// Without the keyboard a control isn't in the state of showing the keyboard's focus, and
// a text field, which shows its ring whenever it has the focus (a click's too), hasn't
// the focus: the window is drawn so, then as it was, the field's focus given back
// without the field grabbing it again, which would select its text. Neither the window's
// focus nor whether it shows the focus changes for other controls: views follow those
// (a strip scrolls to the tab shown focused, a list keeps the row holding the focus).
// GTK hides the ring three seconds after the last key, and a loaded machine may take
// longer than that to draw the frame checked: each check keeps the window showing the
// focus, as a key would, so a check repeated until it holds reads a frame drawn with the
// ring.
inline bool showsFocusRing(Gtk::Widget& control) {
    auto* root = GTK_WIDGET(gtk_widget_get_root(control.gobj()));
    if (!root || !GTK_IS_WINDOW(root)) return false;
    gtk_window_set_focus_visible(GTK_WINDOW(root), TRUE);
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(root));
    if (!focus) return false;
    bool field = GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus);
    // A theme's transitions fade a ring in and out over several frames: both looks are
    // drawn with animations off, so that each frame shows the whole of one.
    GtkSettings* settings = gtk_widget_get_settings(root);
    gboolean animations = TRUE;
    g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    // The frames drawn meanwhile may remove the control (a list remaking its rows): then
    // a later check looks at what took its place.
    GtkWidget* widget = GTK_WIDGET(g_object_ref(control.gobj()));
    std::vector<GtkWidget*> shown;  // the focus and those round it that show it
    g_object_ref(focus);
    if (field) {
        gtk_root_set_focus(GTK_ROOT(root), nullptr);
    } else {
        for (auto* at = focus; at; at = gtk_widget_get_parent(at))
            if (gtk_widget_get_state_flags(at) & GTK_STATE_FLAG_FOCUS_VISIBLE) {
                shown.push_back(GTK_WIDGET(g_object_ref(at)));
                gtk_widget_unset_state_flags(at, GTK_STATE_FLAG_FOCUS_VISIBLE);
            }
    }
    bool drawnWithout = nextFrame(root);
    DrawnWindow without(widget);
    if (field && gtk_widget_get_root(focus) == GTK_ROOT(root)) gtk_root_set_focus(GTK_ROOT(root), focus);
    g_object_unref(focus);
    for (auto* at : shown) {
        gtk_widget_set_state_flags(at, GTK_STATE_FLAG_FOCUS_VISIBLE, FALSE);
        g_object_unref(at);
    }
    bool drawnWith = drawnWithout && nextFrame(root);
    DrawnWindow drawn(widget);
    g_object_set(settings, "gtk-enable-animations", animations, nullptr);
    graphene_rect_t bounds;
    bool placed = gtk_widget_get_root(widget) == GTK_ROOT(root) && gtk_widget_compute_bounds(widget, root, &bounds);
    g_object_unref(widget);
    if (!drawnWith || !placed || drawn.width != without.width || drawn.height != without.height) return false;
    auto ring = FocusRing::color.resolve(gtk_widget_has_css_class(root, "lumbra-dark") ? ColorScheme::dark
                                                                                       : ColorScheme::light);
    double left = bounds.origin.x, top = bounds.origin.y;
    double right = left + bounds.size.width, bottom = top + bounds.size.height;
    double middleX = (left + right) / 2, middleY = (top + bottom) / 2;
    struct Side {
        double x, y;
        int dx, dy;
    } sides[] = {{middleX, top, 0, 1}, {middleX, bottom, 0, 1}, {left, middleY, 1, 0}, {right, middleY, 1, 0}};
    // GTK's bounds of a control and where it is drawn can be a few points apart (a menu
    // button's toggle, in a strip that aligns it to its end).
    int reach = int(FocusRing::gap + FocusRing::width) + 4;
    for (const auto& side : sides) {
        bool found = false;
        for (int d = -reach; d <= reach && !found; ++d) {
            int x = int(std::floor(side.x)) + d * side.dx, y = int(std::floor(side.y)) + d * side.dy;
            found = drawn.differs(without, x, y) &&
                    (drawn.is(x, y, ring) || drawn.tinted(x, y, ring, x - side.dx, y - side.dy) ||
                     drawn.tinted(x, y, ring, x + side.dx, y + side.dy));
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace lumbra::test
