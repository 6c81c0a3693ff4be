#include "Bundle/RendererChoice.h"

#include <epoxy/gl.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace lumbra::RendererChoice {

namespace {

// The GL_RENDERER text of the display's GL, through a context of its own; none when the
// display has no GL.
std::optional<std::string> displayGLRenderer(GdkDisplay* display) {
    GError* error = nullptr;
    GdkGLContext* context = gdk_display_create_gl_context(display, &error);
    std::optional<std::string> name;
    if (context && gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
        gdk_gl_context_clear_current();
    }
    g_clear_error(&error);
    if (context) g_object_unref(context);
    return name;
}

}  // namespace

bool isSoftware(std::string_view glRenderer) {
    std::string lower(glRenderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Mesa's rasterisers: llvmpipe (also under zink, which names it in brackets),
    // softpipe, and the old swrast ("Software Rasterizer").
    constexpr std::array<std::string_view, 4> software = {"llvmpipe", "softpipe", "software rasterizer", "swrast"};
    return std::any_of(software.begin(), software.end(),
                       [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

std::optional<std::string> choose(const char* personsChoice,
                                  const std::function<std::optional<std::string>()>& glRenderer) {
    // An empty GSK_RENDERER names no renderer; GTK ignores it too.
    if (personsChoice && *personsChoice) return std::nullopt;
    auto renderer = glRenderer();
    if (renderer && isSoftware(*renderer)) return "cairo";
    // Without GL GTK's GL renderer fails and GTK falls back to cairo by itself.
    return std::nullopt;
}

namespace {

// Where GTK looks for a display's renderer before GSK_RENDERER, as it realizes each
// window of the display.
constexpr const char* displayKey = "gsk-renderer";

}  // namespace

void apply() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    auto chosen = choose(g_getenv("GSK_RENDERER"), [display] { return displayGLRenderer(display); });
    if (chosen) g_object_set_data_full(G_OBJECT(display), displayKey, g_strdup(chosen->c_str()), g_free);
}

std::optional<std::string> named() {
    GdkDisplay* display = gdk_display_get_default();
    const auto* name = display ? static_cast<const char*>(g_object_get_data(G_OBJECT(display), displayKey)) : nullptr;
    return name ? std::optional<std::string>(name) : std::nullopt;
}

}  // namespace lumbra::RendererChoice
