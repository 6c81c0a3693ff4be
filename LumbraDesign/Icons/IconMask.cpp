/*
 * Renders icon files into square alpha masks on first request and hands the same surface back for
 * later requests with the same icon and edge.
 */
#include "Icons/IconMask.h"

#include <cairomm/context.h>
#include <librsvg/rsvg.h>

#include <map>

#include "Bundle/DesignBundle.h"

namespace lumbra::IconMask {

namespace {

Cairo::RefPtr<Cairo::ImageSurface> draw(Iconoir icon, int pixels) {
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::A8, pixels, pixels);
    auto file = DesignBundle::resource(iconoir::asset(icon) + ".svg");
    if (!file) return surface;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file->c_str(), &error);
    if (!handle) {
        g_clear_error(&error);
        return surface;
    }
    auto context = Cairo::Context::create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(pixels), static_cast<double>(pixels)};
    if (!rsvg_handle_render_document(handle, context->cobj(), &viewport, &error)) g_clear_error(&error);
    g_object_unref(handle);
    // Cairo must finish its pending drawing before callers read the bytes through get_data().
    surface->flush();
    return surface;
}

}  // namespace

Cairo::RefPtr<Cairo::ImageSurface> render(Iconoir icon, int pixels) {
    static std::map<std::pair<Iconoir, int>, Cairo::RefPtr<Cairo::ImageSurface>> masks;
    // Clamping comes before the lookup, so zero and negative edges share the one-pixel entry.
    pixels = std::max(pixels, 1);
    auto& mask = masks[{icon, pixels}];
    // A blank mask from a failed load is kept too, so the file isn't tried again. Callers share
    // this surface and must not draw on it.
    if (!mask) mask = draw(icon, pixels);
    return mask;
}

std::size_t coverage(const Cairo::RefPtr<Cairo::ImageSurface>& mask) {
    std::size_t covered = 0;
    const unsigned char* data = mask->get_data();
    for (int y = 0; y < mask->get_height(); ++y)
        for (int x = 0; x < mask->get_width(); ++x) covered += data[y * mask->get_stride() + x] != 0;
    return covered;
}

}  // namespace lumbra::IconMask
