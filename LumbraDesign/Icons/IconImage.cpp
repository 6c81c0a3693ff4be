/*
 * Draws one icon as a centred square tinted with the widget's text colour. Measuring and drawing
 * both take their size from edge(), so the space requested matches the square painted. Drawing
 * turns that edge into device pixels, fetches the alpha mask from IconMask and tints it into a
 * texture. The texture is reused until the icon, the pixel edge or the colour changes.
 */
#include "Icons/IconImage.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <vector>

#include "Icons/IconMask.h"

namespace lumbra {

namespace {

// The point size of the widget's font: its CSS font, or the desktop's default one.
double fontPoints(const Gtk::Widget& widget) {
    auto* context = gtk_widget_get_pango_context(const_cast<GtkWidget*>(widget.gobj()));
    const PangoFontDescription* font = pango_context_get_font_description(context);
    // Pango keeps sizes in units of PANGO_SCALE (1024), so a stored 13312 reads as 13. An unset
    // size is 0 and falls back to 13 below.
    double size = font ? pango_font_description_get_size(font) / double(PANGO_SCALE) : 0;
    if (size <= 0) return 13;
    // An absolute size is already in device units, so the resolution must not scale it again.
    if (font && pango_font_description_get_size_is_absolute(font)) return size;
    double resolution = pango_cairo_context_get_resolution(context);
    // Pango reports a negative resolution when none is set, hence the 96 dpi fallback, at which 12
    // points become 16.
    return size * (resolution > 0 ? resolution : 96.0) / 72.0;
}

Color currentColor(const Gtk::Widget& widget) {
    GdkRGBA rgba;
#if GTK_CHECK_VERSION(4, 10, 0)
    gtk_widget_get_color(const_cast<GtkWidget*>(widget.gobj()), &rgba);
#else
    gtk_style_context_get_color(gtk_widget_get_style_context(const_cast<GtkWidget*>(widget.gobj())), &rgba);
#endif
    return {rgba.red, rgba.green, rgba.blue, rgba.alpha};
}

// The mask painted in `color`, as a premultiplied texture.
Glib::RefPtr<Gdk::Texture> paint(const Cairo::RefPtr<Cairo::ImageSurface>& mask, Color color) {
    int size = mask->get_width(), stride = size * 4;
    std::vector<guint8> pixels(static_cast<std::size_t>(stride) * size);
    const unsigned char* alpha = mask->get_data();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Cairo may pad mask rows, so rows are stepped by the surface's own stride; the
            // texture's rows are packed at four bytes a pixel.
            double a = alpha[y * mask->get_stride() + x] / 255.0 * color.opacity;
            guint8* pixel = &pixels[static_cast<std::size_t>(y) * stride + x * 4];
            // Bytes go in blue, green, red, alpha order, each colour already multiplied by alpha.
            // Mask 128 at opacity 0.5 with full red gives 64 in both red and alpha.
            pixel[0] = static_cast<guint8>(std::lround(color.blue * a * 255));
            pixel[1] = static_cast<guint8>(std::lround(color.green * a * 255));
            pixel[2] = static_cast<guint8>(std::lround(color.red * a * 255));
            pixel[3] = static_cast<guint8>(std::lround(a * 255));
        }
    // The bytes are a copy, so the vector may die on return; the texture holds its own reference
    // to them.
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(size, size, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride);
    g_bytes_unref(bytes);
    return Glib::wrap(texture);
}

}  // namespace

namespace {
const WidgetClass::Info info{"icon-image", GTK_ACCESSIBLE_ROLE_PRESENTATION};
}

IconImage::IconImage(Iconoir icon, std::optional<double> size)
    : Glib::ObjectBase("LumbraIconImage"), WidgetClass(info), icon_(icon), size_(size) {}

void IconImage::setIcon(Iconoir icon) {
    if (icon == icon_) return;
    icon_ = icon;
    // The check in snapshot_vfunc compares only pixel edge and colour, so the old icon would stay
    // on screen if its texture were kept. The edge doesn't depend on the icon, so a redraw is
    // enough.
    texture_.reset();
    queue_draw();
}

double IconImage::edgeFor(double points) { return std::round(points * 4.0 / 3.0); }

double IconImage::edge() const { return size_ ? *size_ : edgeFor(fontPoints(*this)); }

Gtk::SizeRequestMode IconImage::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void IconImage::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                              int& natural_baseline) const {
    measureSquare(edge(), minimum, natural, minimum_baseline, natural_baseline);
}

void IconImage::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    double side = edge();
    // Rounding up keeps the mask at least as fine as the screen: an edge of 17 at scale 2 asks for
    // 34 pixels, 16.5 at scale 1 for 17.
    int pixels = static_cast<int>(std::ceil(side * get_scale_factor()));
    auto color = currentColor(*this);
    if (!texture_ || pixels != texturePixels_ || !(color == textureColor_)) {
        texture_ = paint(IconMask::render(icon_, pixels), color);
        texturePixels_ = pixels;
        textureColor_ = color;
    }
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, static_cast<float>((get_width() - side) / 2), static_cast<float>((get_height() - side) / 2),
                       static_cast<float>(side), static_cast<float>(side));
    gtk_snapshot_append_texture(snapshot->gobj(), texture_->gobj(), &bounds);
}

}  // namespace lumbra
