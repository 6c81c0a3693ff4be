/*
 * Turns font tokens and icon sizes into Pango fonts that follow the desktop's text scaling. Both
 * routes multiply by textScale(), which asks GTK afresh on each call, so a description keeps the
 * scale it was built with.
 */
#include "Tokens/Typography.h"

#include <gtkmm/settings.h>

namespace lumbra {

Pango::FontDescription FontToken::font() const { return typeface::font(face, style); }

namespace Typography {

double points(IconSize size) {
    switch (size) {
        case IconSize::tiny: return 10;
        case IconSize::small: return 13;
        case IconSize::regular: break;
    }
    return 17;
}

std::optional<IconSize> iconSize(double value) {
    for (auto size : iconSizes)
        if (points(size) == value) return size;
    return std::nullopt;
}

double textScale() {
    auto settings = gtk_settings_get_default();
    if (!settings) return 1;
    // GTK gives this setting in 1024ths of a dot per inch: 122880 is 120 dpi, a factor of 1.25.
    int dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    // -1 (or nothing) means the default resolution.
    return dpi > 0 ? dpi / (96.0 * 1024.0) : 1;
}

Pango::FontDescription icon(IconSize size, Pango::Weight weight) {
    Pango::FontDescription description;
    if (auto settings = gtk_settings_get_default()) {
        gchar* name = nullptr;
        g_object_get(settings, "gtk-font-name", &name, nullptr);
        if (name) description = Pango::FontDescription(name);
        // g_object_get hands over a copy of the string, and g_free accepts null.
        g_free(name);
    }
    description.set_weight(weight);
    description.set_absolute_size(points(size) * textScale() * PANGO_SCALE);
    return description;
}

}  // namespace Typography

}  // namespace lumbra
