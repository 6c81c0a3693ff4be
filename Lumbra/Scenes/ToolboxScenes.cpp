#include "Scenes/ToolboxScenes.h"

#include <glib.h>
#include <glibmm/main.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "Chat/CanvasFiles.h"
#include "Chat/ChatLog.h"
#include "Chat/ClaudeEvent.h"
#include "Chat/ProjectFolder.h"
#include "Model/AppModel.h"
#include "Scenes/SceneFocus.h"
#include "Scenes/ShellScenes.h"
#include "Support/FolderQueue.h"
#include "Support/GLibPointer.h"
#include "Toolbox/CanvasPane.h"
#include "Toolbox/PageDialog.h"
#include "Toolbox/PlanPane.h"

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

// The dialogs the shop page raises once loaded, for the scene of a page's dialog: the
// last one waits, with the offer to stop the page's dialogs.
constexpr const char* shopDialogs = R"(<script>
addEventListener("load", () => setTimeout(() => {
  alert("Saved");
  confirm("Keep the <b>weekend</b> order?");
  prompt("Name this cart so you can find it later. Names show in the order history & on receipts.", "Weekend order");
}, 0));
</script>)";

// A shop page that raises dialogs without end, for the scene of a page Lumbra ended.
constexpr const char* loopingDialogs = R"(<script>for (;;) alert("Added to cart");</script>)";

enum class Shown { start, page, dialog, ended, stalled };

Gtk::Window* browser(Shown shown) {
    // Painted in this process, so the window's picture holds the page.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    // The shop's page lies in the project, so the assistant's tools may look at it.
    auto made = owned(g_dir_make_tmp("lumbra-scene-XXXXXX", nullptr));
    std::string folder = made ? made.get() : g_get_tmp_dir();
    auto* window = ShellScenes::window(storefront(folder), [shown, folder](AppModel& model) {
        auto& toolbox = model.toolbox(*model.selectedProject());
        toolbox.open(ToolboxTab::browser());
        auto* session = toolbox.webBrowser();
        if (shown == Shown::start || !session) return;
        bool withDialog = shown == Shown::dialog;
        auto page = std::filesystem::path(folder) / "index.html";
        if (shown == Shown::stalled) {
            // The page lies in a folder on a mount gone away: its folder's turn never comes.
            auto site = std::filesystem::path(folder) / "site";
            std::filesystem::create_directories(site);
            page = site / "index.html";
            FolderQueue::projects().post(site, [] {
                static std::promise<void> never;
                never.get_future().wait();
            });
        }
        std::ofstream(page) << shopPage << (withDialog ? shopDialogs : "") << (shown == Shown::ended ? loopingDialogs : "");
        if (withDialog) {
            // The first two are answered, as a person would.
            auto& dialogs = session->dialogs();
            dialogs.changed.connect([&dialogs] {
                if (dialogs.shown() && dialogs.shown()->kind != PageDialog::Kind::prompt)
                    Glib::signal_idle().connect_once([&dialogs] { dialogs.answer(true, "", false); });
            });
        }
        session->go("file://" + page.string());
        session->isInspecting.set(shown == Shown::page);
        // The assistant looks at the looping page once it shows a dialog: its dialogs are
        // answered at once, until it is ended.
        if (shown == Shown::ended)
            session->dialogs().changed.connect([session] {
                if (session->dialogs().shown())
                    Glib::signal_idle().connect_once([session] { session->eval("return 1", [](BrowserResult) {}); });
            });
        // The picture is taken a few frames after the window shows: let the page load first.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(shown == Shown::page ? 5 : 30);
        // With a dialog: until the prompt is up, the page's address coming once its filter is in force.
        auto waiting = [&] {
            if (withDialog) return !session->dialogs().shown() || session->dialogs().shown()->kind != PageDialog::Kind::prompt;
            if (shown == Shown::ended) return !session->dialogs().endedPage();
            if (shown == Shown::stalled) return !session->folderStalled.get();
            return session->url() && (session->isLoading() || session->title().empty());
        };
        while (waiting() && std::chrono::steady_clock::now() < until)
            g_main_context_iteration(nullptr, TRUE);
    });
    window->signal_map().connect([] {
        Glib::signal_timeout().connect_once([] { pageDrawn = true; }, 1500);
    });
    return window;
}

Toolbox* shownToolbox = nullptr;

// Holds the listings of the canvases `names` (every one for none), as on a stalled disk.
void holdListings(const std::string& names) {
    auto made = owned(g_dir_make_tmp("lumbra-scene-XXXXXX", nullptr));
    auto stalled = std::filesystem::path(made ? made.get() : g_get_tmp_dir()) / "stalled";
    std::ofstream(stalled) << names;
    g_setenv("LUMBRA_TEST_STALLED_LISTING", stalled.c_str(), TRUE);
}

// The storefront in a fresh folder with two canvases and four plans; `then` opens tabs.
Gtk::Window* tabs(const std::function<void(AppModel&, Toolbox&)>& then) {
    auto made = owned(g_dir_make_tmp("lumbra-scene-XXXXXX", nullptr));
    auto folder = std::filesystem::path(made ? made.get() : g_get_tmp_dir()) / "storefront";
    std::filesystem::create_directories(folder);
    ProjectFolder project(folder);
    for (auto* name : {"Checkout", "Product page"}) CanvasFiles::create(name, project);
    std::filesystem::create_directories(project.plans());
    for (auto* name : {"size-guide.md", "cache-price-lookups.md", "cart-redesign.md", "fix-the-cart-total.md"})
        std::ofstream(project.plans() / name) << "# Plan\n";
    return ShellScenes::window(storefront(folder.string()),
                               [then](AppModel& model) {
                                   shownToolbox = &model.toolbox(*model.selectedProject());
                                   then(model, *shownToolbox);
                               });
}

Gtk::Window* tabs(const std::function<void(Toolbox&)>& then) {
    return tabs([then](AppModel&, Toolbox& toolbox) { then(toolbox); });
}

// Three boards of the checkout canvas, as the assistant writes them.
constexpr const char* checkoutBoard = R"(<!doctype html>
<html><head><meta charset="utf-8"><meta name="board" content="390x640">
<style>
  body { margin: 0; font: 15px/1.4 system-ui, sans-serif; background: %BG%; color: #1d1f22; }
  header { padding: 22px 20px 10px; font-weight: 700; font-size: 20px; }
  .row { display: flex; justify-content: space-between; margin: 0 20px; padding: 14px 0; border-bottom: 1px solid #e6e1d8; }
  button { margin: 24px 20px; width: calc(100% - 40px); background: #1d1f22; color: #fff; border: 0; border-radius: 12px; padding: 14px; font: inherit; }
</style></head>
<body><header>%TITLE%</header>
<div class="row"><span>Linen shirt</span><b>$48</b></div>
<div class="row"><span>Canvas tote</span><b>$22</b></div>
<div class="row"><span>Shipping</span><b>Free</b></div>
<button>Pay $70</button></body></html>
)";

const char* const cartPlan = "# Plan: Cart redesign\n\nMake the cart one page that a shopper can finish in a minute.\n\n"
                             "## Steps\n\n- [x] Measure where shoppers leave the cart\n- [ ] Put delivery and payment on "
                             "one page\n- [ ] Keep the total in view while scrolling\n- [ ] Show saved cards first\n\n"
                             "## Out of scope\n\nGift cards and the wish list stay as they are.\n";

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

Gtk::Window* shown = nullptr;
CanvasSession* shownCanvas = nullptr;
std::chrono::steady_clock::time_point readySince;

// The checkout canvas in front, with three boards; `then` runs on its session.
Gtk::Window* canvas(std::function<void(CanvasSession&)> then) {
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    shown = tabs([then](Toolbox& toolbox) {
        auto& session = toolbox.canvasSession("Checkout");
        const std::pair<const char*, const char*> boards[] = {
            {"R1A \u00b7 One page.html", "#ffffff"}, {"R1B \u00b7 Steps.html", "#faf8f4"}, {"R2A \u00b7 Saved cards.html", "#f3f6fb"}};
        for (const auto& [file, ground] : boards) {
            std::string name = file;
            std::ofstream(session.folder() / file)
                << replaced(replaced(checkoutBoard, "%BG%", ground), "%TITLE%", name.substr(0, name.size() - 5));
        }
        toolbox.open(ToolboxTab::canvas("Checkout"));
        shownCanvas = &session;
        if (then) then(session);
    });
    return shown;
}

// Ready once the boards are drawn, `also` holds and the page has had a moment to paint.
std::function<bool()> canvasReady(std::function<bool(CanvasSession&)> also) {
    return [also] {
        if (!shownCanvas || shownCanvas->boards->size() < 3 || !also(*shownCanvas)) {
            readySince = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - readySince > std::chrono::milliseconds(1200);
    };
}

template <typename T>
T* findIn(Gtk::Widget& root) {
    if (auto* found = dynamic_cast<T*>(&root)) return found;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findIn<T>(*child)) return found;
    return nullptr;
}

// The cart plan in front; with `waiting`, Claude Code waits for its approval; with
// `unsaved` too, the agent couldn't write it over the first try the file still holds.
Gtk::Window* plan(bool waiting, bool unsaved = false) {
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    shown = tabs([waiting, unsaved](AppModel& model, Toolbox& toolbox) {
        std::ofstream(ProjectFolder(toolbox.project().path).plans() / "cart-redesign.md")
            << (unsaved ? "# Plan: Cart, first try\n\nOne page for everything.\n" : cartPlan);
        toolbox.open(ToolboxTab::plan("cart-redesign.md"));
        if (!waiting) return;
        auto chat = *model.selectedChat();
        ClaudePermissionRequest request{"perm-1", "ExitPlanMode", JSONValue::object({{"plan", cartPlan}}), std::nullopt,
                                        std::nullopt};
        ChatLog log;
        if (unsaved) log.apply(ChatOp{ChatOp::Notice{"The plan couldn't be saved.", true, "perm-1"}});
        log.apply(ClaudeEvent{ClaudeEvent::Permission{request}});
        model.agent().mirror(chat, toolbox.project())->load(ChatState{chat, true, true, std::nullopt}, log);
        model.agent().statuses.change([&](auto& all) { all[chat.id] = ChatStatus::asking; });
    });
    return shown;
}

// Ready once the plan shows in the page; `markdown` first switches the pane to it.
std::function<bool()> planReady(bool markdown) {
    return [markdown] {
        auto* pane = shown ? findIn<PlanPane>(*shown) : nullptr;
        if (!pane || pane->text().empty() || !pane->pushed()) {
            readySince = std::chrono::steady_clock::now();
            return false;
        }
        if (markdown && !pane->showsMarkdown()) {
            // Pressed outside the frame being drawn, as a person would.
            Glib::signal_idle().connect_once([] {
                if (auto* pane = shown ? findIn<PlanPane>(*shown) : nullptr; pane && !pane->showsMarkdown())
                    g_signal_emit_by_name(pane->modeButton().gobj(), "clicked");
            });
            readySince = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - readySince > std::chrono::milliseconds(1500);
    };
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
    return {{"browser-start", 1280, 800, [] { return browser(Shown::start); }},
            // The start page's first button has the keyboard, as Tab from the address
            // field leaves it.
            {"browser-start-focused", 1280, 800,
             [] {
                 auto* window = browser(Shown::start);
                 SceneFocus::whenShown(*window, [](Gtk::Widget& at) {
                     if (!dynamic_cast<Gtk::Button*>(&at)) return false;
                     for (auto* above = at.get_parent(); above; above = above->get_parent())
                         if (above->has_css_class("browser-start-page")) return true;
                     return false;
                 });
                 return window;
             },
             SceneFocus::settled},
            {"browser-page", 1280, 800, [] { return browser(Shown::page); }, [] { return pageDrawn; }},
            // A file page whose folder doesn't answer: the pane says it waits.
            {"browser-folder-stalled", 1280, 800, [] { return browser(Shown::stalled); }, [] { return pageDrawn; }},
            {"browser-dialog", 1280, 800, [] { return browser(Shown::dialog); }, [] { return pageDrawn; }},
            // The assistant looked at a page that raised dialogs without end: Lumbra ended it.
            {"browser-ended", 1280, 800, [] { return browser(Shown::ended); }, [] { return pageDrawn; }},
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
            // The first tab has the keyboard focus: its ring shows and the strip has
            // scrolled back to it.
            {"toolbox-tabs-focused", 1024, 700,
             [] {
                 auto* window = tabs(openEight);
                 SceneFocus::whenShown(*window, [](Gtk::Widget& at) { return at.has_css_class("tab-select"); });
                 return window;
             },
             SceneFocus::settled},
            {"toolbox-empty", 1280, 800,
             [] {
                 return tabs([](Toolbox& toolbox) {
                     // Closed once the folder's canvases have come as tabs.
                     toolbox.listed.changed.connect([&toolbox] {
                         auto open = toolbox.tabs.get();
                         for (auto& tab : open) toolbox.close(tab);
                     });
                 });
             },
             [] { return shownToolbox && shownToolbox->listed.get() && shownToolbox->tabs->empty(); }},
            // The project's folder doesn't answer (a network mount gone away): the toolbox
            // says so where its tabs would show.
            {"toolbox-stalled", 1280, 800,
             [] {
                 holdListings("");
                 return tabs([](Toolbox&) {});
             },
             [] { return shownToolbox && shownToolbox->folderStalled.get(); }},
            // The pen chosen and two notes placed: "Send 2 to Chat".
            {"canvas-pane-marks", 1280, 800, [] { return canvas({}); },
             canvasReady([asked = false](CanvasSession& session) mutable {
                 // As the Note button, once the page shows a board to put the notes on.
                 if (!asked && CanvasPane::toolEnabled(CanvasAnnotate::Tool::note, session.hasRendered.get(),
                                                       session.boards->size())) {
                     asked = true;
                     session.setInk(CanvasAnnotate::Ink::blue);
                     session.choose(CanvasAnnotate::Tool::note);
                     session.setInk(CanvasAnnotate::Ink::red);
                     session.choose(CanvasAnnotate::Tool::note);
                     session.choose(CanvasAnnotate::Tool::pen);
                 }
                 return session.marks->size() >= 2;
             })},
            // Zoomed to 125 %: the percentage, and Fit enabled.
            {"canvas-pane-zoom", 1280, 800, [] { return canvas([](CanvasSession& session) { session.zoom.set(1.25); }); },
             canvasReady([](CanvasSession& session) { return session.zoomShown.get() == 1.25; })},
            // The canvas folder doesn't answer (a network mount gone away) before its boards
            // ever showed: the tab says so over the empty page.
            {"canvas-pane-stalled", 1280, 800,
             [] {
                 holdListings("Checkout\n");
                 return canvas({});
             },
             [] { return shownCanvas && shownCanvas->folderStalled.get(); }},
            // The project's folder doesn't answer before the plan ever showed: the tab
            // says so over the empty page and after the file's name.
            {"plan-pane-stalled", 1280, 800,
             [] {
                 holdListings("cart-redesign.md\n");
                 return plan(false);
             },
             [] {
                 auto* pane = shown ? findIn<PlanPane>(*shown) : nullptr;
                 return pane && pane->folderStalled.get();
             }},
            {"plan-pane-waiting", 1280, 800, [] { return plan(true); }, planReady(false)},
            {"plan-pane-unsaved", 1280, 800, [] { return plan(true, true); }, planReady(false)},
            {"plan-pane-markdown", 1280, 800, [] { return plan(false); }, planReady(true)}};
}

}  // namespace lumbra::ToolboxScenes
