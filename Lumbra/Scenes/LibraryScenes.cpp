#include "Scenes/LibraryScenes.h"

#include <glib.h>
#include <utime.h>

#include <fstream>
#include <memory>

#include "Chat/CanvasFiles.h"
#include "Chat/Library.h"
#include "Chat/ProjectFolder.h"
#include "Model/AppModel.h"
#include "Scenes/SceneFocus.h"
#include "Scenes/ShellScenes.h"
#include "Toolbox/BoardPreview.h"
#include "Toolbox/LibraryPane.h"
#include "Toolbox/LibraryRows.h"

namespace lumbra::LibraryScenes {

namespace {

std::filesystem::path sceneFolder() {
    std::unique_ptr<char, decltype(&g_free)> folder(g_dir_make_tmp("lumbra-library-XXXXXX", nullptr), g_free);
    return folder ? folder.get() : g_get_tmp_dir();
}

// Writes `text` to `file`, last changed `age` seconds ago.
void write(const std::filesystem::path& file, const std::string& text, double age) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    auto when = static_cast<time_t>(Date::now().adding(-age).unixSeconds());
    utimbuf times{when, when};
    utime(file.c_str(), &times);
}

std::string board(const std::string& title, const std::string& colour, int width, int height) {
    return "<!doctype html><meta name=\"board\" content=\"width=" + std::to_string(width) +
           ", height=" + std::to_string(height) + "\"><body style=\"margin:0;background:" + colour +
           "\"><h1 style=\"font:600 64px sans-serif;padding:48px\">" + title + "</h1></body>";
}

Project project(const std::filesystem::path& root, const std::string& name, double openedAge) {
    auto folder = root / name;
    std::filesystem::create_directories(folder);
    auto made = Project::make(UUID::random(), name, folder.string(), Date::now().adding(-86400 * 30));
    made.openedAt = Date::now().adding(-openedAge);
    return made;
}

// The scene's window and its pane, while they are shown.
Gtk::Window* shown = nullptr;
LibraryPane* shownPane = nullptr;

// Whether every board preview under `widget` has drawn its board.
bool previewsDrawn(Gtk::Widget& widget) {
    if (auto* preview = dynamic_cast<BoardPreview*>(&widget); preview && !preview->drawn()) return false;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        if (!previewsDrawn(*child)) return false;
    return true;
}

bool drawn() { return shown && previewsDrawn(*shown); }

Gtk::Window* pane(const ShellScenes::Fixture& fixture, const Project& own) {
    // Painted in this process, so the window's picture holds the boards.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    auto& model = ShellScenes::model(fixture);
    auto* window = new Gtk::Window();
    shown = window;
    auto* pane = Gtk::make_managed<LibraryPane>(model, own);
    shownPane = pane;
    // The first scan is done before the window shows, so the picture has the cards.
    pane->items.set(Library::items(LibraryRows::projectOrder(own, *model.workspace)));
    window->set_child(*pane);
    return window;
}

Gtk::Window* library() {
    auto root = sceneFolder();
    auto storefront = project(root, "storefront", 60);
    auto pricing = project(root, "pricing-api", 30);
    auto canvas = [](const Project& project, const std::string& name) {
        return ProjectFolder(project.path).canvases() / name;
    };
    write(canvas(storefront, "Checkout") / "R1A Cart.html", board("Cart", "#fff4dc", 1280, 800), 7200);
    write(canvas(storefront, "Checkout") / "R1B Cart.html", board("Cart, compact", "#e5f4ef", 1280, 800), 7000);
    write(canvas(storefront, "Checkout") / "R2A Cart.html", board("Cart, one page", "#e7eefc", 1280, 800), 600);
    write(canvas(storefront, "Product page") / "R1A Gallery.html", board("Gallery", "#f3e8f8", 390, 844), 86400 * 3);
    std::filesystem::create_directories(canvas(storefront, "Size guide"));
    write(ProjectFolder(storefront.path).plans() / "cart-redesign.md",
          "# Cart redesign\n\nMove the **order summary** beside the items and keep the total in view while "
          "scrolling.\n\n1. Summary column on wide windows\n2. A sticky total on narrow ones\n3. `Checkout` "
          "stays one click away",
          1800);
    write(ProjectFolder(storefront.path).plans() / "size-guide.md",
          "# Size guide\n\nA table of sizes per brand, opened from the product page.", 86400 * 8);
    write(canvas(pricing, "Discount rules") / "R1A Rules.html", board("Rules", "#fdeae4", 1440, 900), 86400);
    write(ProjectFolder(pricing.path).plans() / "cache-price-lookups.md",
          "# Cache the price lookups\n\nKeep each price for *five minutes* and drop it when the catalogue changes.",
          3600 * 5);
    ShellScenes::Fixture fixture;
    fixture.workspace.projects = {storefront, pricing};
    return pane(fixture, storefront);
}

// Three canvases, on the library's first show.
Gtk::Window* canvases() {
    auto own = project(sceneFolder(), "storefront", 60);
    auto canvas = [&](const std::string& name) { return ProjectFolder(own.path).canvases() / name; };
    write(canvas("Checkout") / "R1A Cart.html", board("Cart, one page", "#e7eefc", 1280, 800), 600);
    write(canvas("Product page") / "R1A Gallery.html", board("Gallery", "#f3e8f8", 390, 844), 86400 * 3);
    write(canvas("Landing") / "R2A Hero.html", board("Spring sale: every tote 20% off", "#fff4dc", 2560, 1600),
          3600);
    ShellScenes::Fixture fixture;
    fixture.workspace.projects = {own};
    return pane(fixture, own);
}

// The storefront's canvas and plan, while the pricing API's folder (a network mount
// gone away) doesn't answer: the library names it at the foot of the list.
Gtk::Window* waiting() {
    auto root = sceneFolder();
    auto storefront = project(root, "storefront", 60);
    auto pricing = project(root, "pricing-api", 30);
    write(ProjectFolder(storefront.path).canvases() / "Checkout" / "R1A Cart.html",
          board("Cart, one page", "#e7eefc", 1280, 800), 600);
    write(ProjectFolder(storefront.path).plans() / "cart-redesign.md",
          "# Cart redesign\n\nMove the **order summary** beside the items.", 1800);
    CanvasFiles::create("Discount rules", ProjectFolder(pricing.path));
    // The scene's own stand-in for the mount: the listings of that canvas wait for good.
    auto stalled = root / "stalled";
    std::ofstream(stalled) << "Discount rules\n";
    g_setenv("LUMBRA_TEST_STALLED_LISTING", stalled.c_str(), TRUE);
    ShellScenes::Fixture fixture;
    fixture.workspace.projects = {storefront, pricing};
    return pane(fixture, storefront);
}

Gtk::Window* empty() {
    auto own = project(sceneFolder(), "storefront", 60);
    ShellScenes::Fixture fixture;
    fixture.workspace.projects = {own};
    return pane(fixture, own);
}

}  // namespace

std::vector<Scene> all() {
    return {{"library", 760, 720, library, drawn},
            // The first card's menu has the keyboard, as Tab leaves it: its ring shows.
            {"library-card-focused", 760, 720,
             [] {
                 auto* window = library();
                 // Once the boards are drawn, so that the picture is taken while the
                 // window still shows where the keyboard is.
                 SceneFocus::whenShown(*window, [](Gtk::Widget& at) {
                     auto* parent = at.get_parent();
                     return drawn() && parent && parent->has_css_class("library-card-menu");
                 });
                 return window;
             },
             [] { return drawn() && SceneFocus::settled(); }},
            {"library-canvases", 760, 480, canvases, drawn},
            {"library-waiting", 760, 480, waiting,
             [] { return drawn() && shownPane && !shownPane->waiting().projects.empty(); }},
            // Once the first scan is back: until then the library says nothing either way.
            {"library-empty", 760, 480, empty, [] { return shownPane && shownPane->scans() > 0; }}};
}

}  // namespace lumbra::LibraryScenes
