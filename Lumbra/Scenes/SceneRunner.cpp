#include "Scenes/SceneRunner.h"

#include <adwaita.h>
#include <gtkmm.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Bundle/LumbraDesign.h"
#include "Scenes/SceneCatalog.h"
#include "Tokens/Color.h"

namespace lumbra::SceneRunner {

namespace {

struct Request {
    bool list = false;
    std::string scene;
    std::optional<ColorScheme> appearance;
    std::string screenshot;
};

std::optional<Request> parse(int argc, char* argv[]) {
    Request request;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return argv[++i];
        };
        if (arg == "--list-scenes") {
            request.list = true;
        } else if (arg == "--scene") {
            auto v = value();
            if (!v) return std::nullopt;
            request.scene = *v;
        } else if (arg == "--appearance") {
            auto v = value();
            if (v == "light")
                request.appearance = ColorScheme::light;
            else if (v == "dark")
                request.appearance = ColorScheme::dark;
            else
                return std::nullopt;
        } else if (arg == "--screenshot") {
            auto v = value();
            if (!v || v->empty()) return std::nullopt;
            request.screenshot = *v;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

// The windows shown over `window` (its sheet or alert), as a desktop would place them:
// centred on it, casting a shadow.
std::vector<Gtk::Window*> above(Gtk::Window& window) {
    std::vector<Gtk::Window*> out;
    for (auto* other : Gtk::Window::list_toplevels())
        if (other != &window && other->get_visible() && other->get_transient_for() == &window) out.push_back(other);
    return out;
}

void paint(GtkSnapshot* snapshot, Gtk::Widget& widget) {
    auto paintable = Gtk::WidgetPaintable::create(widget);
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), snapshot, widget.get_width(), widget.get_height());
}

// Renders `window` and the windows over it as they are now into a PNG file.
bool save(Gtk::Window& window, const std::vector<Gtk::Window*>& over, const std::string& file) {
    int width = window.get_width(), height = window.get_height();
    GtkSnapshot* snapshot = gtk_snapshot_new();
    paint(snapshot, window);
    for (auto* dialog : over) {
        float w = static_cast<float>(dialog->get_width()), h = static_cast<float>(dialog->get_height());
        graphene_point_t at = GRAPHENE_POINT_INIT(std::round((width - w) / 2), std::round((height - h) / 2));
        gtk_snapshot_save(snapshot);
        gtk_snapshot_translate(snapshot, &at);
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
        GskRoundedRect outline;
        gsk_rounded_rect_init_from_rect(&outline, &bounds, 0);
        GdkRGBA shade{0, 0, 0, 0.3f};
        gtk_snapshot_append_outset_shadow(snapshot, &outline, &shade, 0, 8, 0, 24);
        paint(snapshot, *dialog);
        gtk_snapshot_restore(snapshot);
    }
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) return false;
    graphene_rect_t viewport;
    graphene_rect_init(&viewport, 0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &viewport);
    gsk_render_node_unref(node);
    bool saved = gdk_texture_save_to_png(texture, file.c_str());
    g_object_unref(texture);
    return saved;
}

}  // namespace

bool wants(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--scene" || arg == "--list-scenes") return true;
    }
    return false;
}

int run(int argc, char* argv[]) {
    auto request = parse(argc, argv);
    if (!request || (!request->list && request->scene.empty())) {
        std::fputs("usage: lumbra --scene NAME [--appearance light|dark] [--screenshot FILE] | --list-scenes\n", stderr);
        return 2;
    }
    if (request->list) {
        for (const auto& scene : SceneCatalog::all()) std::printf("%s\n", scene.name.c_str());
        return 0;
    }
    const Scene* scene = SceneCatalog::named(request->scene);
    if (!scene) {
        std::fprintf(stderr, "lumbra: no scene named \"%s\"\n", request->scene.c_str());
        return 2;
    }

    auto app = Gtk::Application::create("app.lumbra.Lumbra.Scene", Gio::Application::Flags::NON_UNIQUE);
    int status = 0;
    std::unique_ptr<Gtk::Window> window;
    int frames = 0;
    std::set<Gtk::Window*> watched, dialogsDrawn;
    bool idleWaiting = false, wentIdle = false;
    // Web pages on a loaded machine can take a while to draw.
    auto readyDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    app->signal_activate().connect([&] {
        LumbraDesign::start();
        if (request->appearance)
            adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                               *request->appearance == ColorScheme::dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                                                         : ADW_COLOR_SCHEME_FORCE_LIGHT);
        window.reset(scene->build());
        window->set_default_size(scene->width, scene->height);
        app->add_window(*window);
        if (!request->screenshot.empty())
            window->signal_realize().connect([&] {
                window->get_frame_clock()->signal_paint().connect([&] {
                    // The second full frame: sizes settled, fonts and icons in place, and the
                    // windows over it laid out.
                    if (++frames < 3) return window->queue_draw();
                    if (frames > 3) return;
                    // The windows over it once each has drawn a frame of its own: sized
                    // before then, a window may not have laid out its widgets yet.
                    for (auto* dialog : above(*window))
                        if (!dialogsDrawn.contains(dialog)) {
                            if (auto clock = dialog->get_frame_clock(); clock && watched.insert(dialog).second) {
                                clock->signal_paint().connect([&dialogsDrawn, dialog] { dialogsDrawn.insert(dialog); });
                                dialog->queue_draw();
                            }
                            frames = 1;
                            return window->queue_draw();
                        }
                    // Then a frame after the main loop went idle once: text fields measure
                    // their lines in idle time. A machine too busy to go idle between
                    // frames gets the picture after a second all the same.
                    if (!wentIdle) {
                        frames = 2;
                        if (!idleWaiting) {
                            idleWaiting = true;
                            auto settled = [&] {
                                if (wentIdle) return;
                                wentIdle = true;
                                window->queue_draw();
                            };
                            Glib::signal_idle().connect_once(settled);
                            Glib::signal_timeout().connect_once(settled, 1000, Glib::PRIORITY_HIGH);
                        }
                        return;
                    }
                    if (scene->ready && !scene->ready() && std::chrono::steady_clock::now() < readyDeadline) {
                        frames = 2;
                        Glib::signal_timeout().connect_once([&] { window->queue_draw(); }, 50);
                        return;
                    }
                    // Above the frame clock's priority: animated glyphs keep frames coming.
                    Glib::signal_idle().connect_once(
                        [&] {
                            if (!save(*window, above(*window), request->screenshot)) {
                                std::fprintf(stderr, "lumbra: couldn't save %s\n", request->screenshot.c_str());
                                status = 1;
                            }
                            app->quit();
                        },
                        Glib::PRIORITY_HIGH);
                });
            });
        window->present();
    });
    // The app's own options are not GTK's: the application sees only the program name.
    int appStatus = app->run(1, argv);
    return appStatus != 0 ? appStatus : status;
}

}  // namespace lumbra::SceneRunner
