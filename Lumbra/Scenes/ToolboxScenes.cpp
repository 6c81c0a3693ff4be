#include "Scenes/ToolboxScenes.h"

#include <glib.h>
#include <glibmm/main.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "Model/AppModel.h"
#include "Scenes/ShellScenes.h"

namespace lumbra::ToolboxScenes {

namespace {

constexpr const char* shopPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Storefront</title>
<style>
  body { margin: 0; font: 15px/1.5 system-ui, sans-serif; background: #faf8f4; color: #1d1f22; }
  header { display: flex; align-items: center; justify-content: space-between; padding: 18px 32px; border-bottom: 1px solid #e6e1d8; }
  header b { font-size: 18px; letter-spacing: 0.5px; }
  main { display: grid; grid-template-columns: repeat(2, 1fr); gap: 24px; padding: 32px; }
  .card { background: #fff; border-radius: 14px; padding: 18px; box-shadow: 0 1px 3px rgba(0,0,0,0.08); }
  .swatch { height: 110px; border-radius: 10px; margin-bottom: 12px; }
  button { background: #1d1f22; color: #fff; border: 0; border-radius: 999px; padding: 8px 18px; font: inherit; }
</style></head>
<body>
<header><b>NORTHWIND</b><span>Cart (2)</span></header>
<main>
  <div class="card"><div class="swatch" style="background:#d9c7a7"></div><div>Linen shirt</div><p>$48</p><button>Add to cart</button></div>
  <div class="card"><div class="swatch" style="background:#9fb3a0"></div><div>Canvas tote</div><p>$22</p><button>Add to cart</button></div>
</main>
</body></html>
)";

ShellScenes::Fixture storefront(const std::string& path = "/home/you/code/storefront") {
    auto now = Date::now();
    ShellScenes::Fixture fixture;
    auto project = Project::make(UUID::random(), "storefront", path, now.adding(-86400 * 30));
    auto chat = Chat::make(project.id, UUID::random().lowercase(), "Build the cart page", now.adding(-600));
    chat.started = true;
    fixture.workspace.projects = {project};
    fixture.workspace.chats = {chat};
    fixture.selectedProject = project.id;
    fixture.selectedChat = chat.id;
    return fixture;
}

// Whether the page has had time to draw in the shown window.
bool pageDrawn = false;

Gtk::Window* browser(bool withPage) {
    // Painted in this process, so the window's picture holds the page.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    auto* window = ShellScenes::window(storefront(), [withPage](AppModel& model) {
        auto& toolbox = model.toolbox(*model.selectedProject());
        toolbox.open(ToolboxTab::browser());
        auto* session = toolbox.webBrowser();
        if (!withPage || !session) return;
        std::unique_ptr<char, decltype(&g_free)> folder(g_dir_make_tmp("lumbra-scene-XXXXXX", nullptr), g_free);
        auto page = std::filesystem::path(folder ? folder.get() : g_get_tmp_dir()) / "index.html";
        std::ofstream(page) << shopPage;
        session->go("file://" + page.string());
        session->isInspecting.set(true);
        // The picture is taken a few frames after the window shows: let the page load first.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (session->url() && (session->isLoading() || session->title().empty()) &&
               std::chrono::steady_clock::now() < until)
            g_main_context_iteration(nullptr, TRUE);
    });
    window->signal_map().connect([] {
        Glib::signal_timeout().connect_once([] { pageDrawn = true; }, 1500);
    });
    return window;
}

// The storefront in a fresh folder with two canvases and four plans; `then` opens tabs.
Gtk::Window* tabs(const std::function<void(Toolbox&)>& then) {
    std::unique_ptr<char, decltype(&g_free)> made(g_dir_make_tmp("lumbra-scene-XXXXXX", nullptr), g_free);
    auto folder = std::filesystem::path(made ? made.get() : g_get_tmp_dir()) / "storefront";
    std::filesystem::create_directories(folder);
    ProjectFolder project(folder);
    for (auto* name : {"Checkout", "Product page"}) CanvasFiles::create(name, project);
    std::filesystem::create_directories(project.plans());
    for (auto* name : {"size-guide.md", "cache-price-lookups.md", "cart-redesign.md", "fix-the-cart-total.md"})
        std::ofstream(project.plans() / name) << "# Plan\n";
    return ShellScenes::window(storefront(folder.string()),
                               [then](AppModel& model) { then(model.toolbox(*model.selectedProject())); });
}

// Every canvas and plan of the storefront, the browser and the library, the library last.
void openEight(Toolbox& toolbox) {
    for (auto* plan : {"fix-the-cart-total.md", "cart-redesign.md", "cache-price-lookups.md", "size-guide.md"})
        toolbox.open(ToolboxTab::plan(plan));
    toolbox.open(ToolboxTab::browser());
    toolbox.open(ToolboxTab::library());
}

}  // namespace

std::vector<Scene> all() {
    return {{"browser-start", 1280, 800, [] { return browser(false); }},
            {"browser-page", 1280, 800, [] { return browser(true); }, [] { return pageDrawn; }},
            {"toolbox-tabs", 1280, 800,
             [] {
                 return tabs([](Toolbox& toolbox) {
                     toolbox.open(ToolboxTab::plan("cart-redesign.md"));
                     toolbox.open(ToolboxTab::browser());
                     toolbox.open(ToolboxTab::canvas("Checkout"));
                 });
             }},
            // Eight tabs are more than a narrow window's toolbox shows: the front one is
            // scrolled into view, the cut edges fade.
            {"toolbox-tabs-front-last", 1024, 700, [] { return tabs(openEight); }},
            {"toolbox-tabs-front-first", 1024, 700,
             [] {
                 return tabs([](Toolbox& toolbox) {
                     openEight(toolbox);
                     toolbox.front.set(toolbox.tabs->front());
                 });
             }},
            {"toolbox-empty", 1280, 800, [] {
                 return tabs([](Toolbox& toolbox) {
                     auto open = toolbox.tabs.get();
                     for (auto& tab : open) toolbox.close(tab);
                 });
             }}};
}

}  // namespace lumbra::ToolboxScenes
