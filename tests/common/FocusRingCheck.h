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

namespace lumbra::test {

// The window of `widget` as drawn, one pixel a point, each pixel 4 bytes: blue, green,
// red and alpha (cairo's ARGB32 in a little-endian word).
struct DrawnWindow {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra;

    explicit DrawnWindow(Gtk::Widget& widget) {
        auto* root = GTK_WIDGET(gtk_widget_get_root(widget.gobj()));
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

private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    const std::uint8_t* pixel(int x, int y) const { return &bgra[(std::size_t(y) * width + x) * 4]; }
};

// Whether a ring in the focus colour runs along each of the widget's four sides, inside
// or outside its edge, at the middle of the side. GTK hides the ring three seconds after
// the last key, and a loaded machine may take longer than that to draw the frame checked:
// each check keeps the window showing the focus, as a key would, so a check repeated
// until it holds reads a frame drawn with the ring.
inline bool showsFocusRing(Gtk::Widget& widget) {
    auto* root = GTK_WIDGET(gtk_widget_get_root(widget.gobj()));
    graphene_rect_t bounds;
    if (!root || !gtk_widget_compute_bounds(widget.gobj(), root, &bounds)) return false;
    if (GTK_IS_WINDOW(root)) gtk_window_set_focus_visible(GTK_WINDOW(root), TRUE);
    DrawnWindow drawn(widget);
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
            found = drawn.is(x, y, ring) || drawn.tinted(x, y, ring, x - side.dx, y - side.dy) ||
                    drawn.tinted(x, y, ring, x + side.dx, y + side.dy);
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace lumbra::test
