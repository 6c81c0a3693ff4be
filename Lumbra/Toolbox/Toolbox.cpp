/*
 * Keeps a project's tabs and front tab, and makes sessions and editor pages when they are first
 * asked for. Reading the folder and making a canvas go through reads_ as a job and an answer: the
 * job works on copies of what it needs, and the answer changes the members. Both the constructor
 * and later refreshes use relist, which replaces the known names before it runs its callback.
 * Opening and closing change the tabs first and the front tab after.
 */
#include "Toolbox/Toolbox.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "Chat/CanvasFiles.h"
#include "Support/SystemLog.h"
#include "Toolbox/StalledListing.h"

namespace lumbra {

namespace {

// The browser of a toolbox that was given none: every command fails plainly.
class UnavailableBrowser final : public BrowserSession {
public:
    void open(const std::string&, Reply reply) override { fail(reply); }
    void screenshot(Reply reply) override { fail(reply); }
    void eval(const std::string&, Reply reply) override { fail(reply); }

private:
    // The reply runs before the command itself returns, so a caller must be ready for it by then.
    static void fail(const Reply& reply) { reply(BrowserResult{std::nullopt, std::nullopt, unavailable}); }
};

struct Listing {
    std::vector<std::string> canvases, plans;
};

// The folder's canvases and plans; a test may hold the listing as on a stalled disk.
Listing list(const std::string& path, const StalledListing& stalled) {
    ProjectFolder folder(path);
    Listing listing{CanvasFiles::canvases(folder), {}};
    if (stalled.on()) stalled.waitForAny(listing.canvases);
    // The bare file name is what a plan's tab is known by; the column joins it to the plans folder
    // again.
    for (auto& file : folder.planFiles()) listing.plans.push_back(file.filename().string());
    return listing;
}

}  // namespace

Toolbox::Toolbox(Project project, BrowserFactory makeBrowser)
    : project_(std::move(project)), makeBrowser_(std::move(makeBrowser)) {
    // relist has filled canvases_ by the time this runs. With canvases A and B and the library
    // opened meanwhile, the tabs become A, B, library and the library stays in front; with nothing
    // opened, A comes forward.
    relist([this] {
        std::vector<ToolboxTab> all;
        for (auto& name : canvases_) all.push_back(ToolboxTab::canvas(name));
        // Tabs opened while the folder was read stay, after the canvases.
        for (auto& tab : *tabs)
            if (std::find(all.begin(), all.end(), tab) == all.end()) all.push_back(tab);
        auto first = front.get();
        if (!first && !all.empty()) first = all.front();
        tabs.set(std::move(all));
        front.set(std::move(first));
        // Set last, so that whoever sees it true finds the tabs and the front as the listing left
        // them.
        listed.set(true);
    });
}

Toolbox::~Toolbox() = default;

void Toolbox::open(const ToolboxTab& tab) {
    if (std::find(tabs->begin(), tabs->end(), tab) == tabs->end())
        tabs.change([&](std::vector<ToolboxTab>& list) { list.push_back(tab); });
    // The tab is in the list by now, so a handler of the front can find it there.
    front.set(tab);
}

void Toolbox::close(const ToolboxTab& tab) {
    auto at = std::find(tabs->begin(), tabs->end(), tab);
    if (at == tabs->end()) return;
    // Kept as a number, since erasing makes the iterator invalid and the place is needed again for
    // the next front.
    auto index = static_cast<std::size_t>(at - tabs->begin());
    // When the closed tab was in front, the front still names it until the end of this method, so
    // a handler of the tabs can't count on finding the front among them.
    tabs.change([&](std::vector<ToolboxTab>& list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(index)); });
    // Only the cache's share goes: a pane that still holds the session keeps it alive.
    if (tab.kind == ToolboxTab::Kind::canvas) canvasSessions_.erase(tab.name);
    if (tab.kind == ToolboxTab::Kind::plan) planEditors_.erase(tab.name);
    // The page stays, but a dialog it holds up is answered: no one would see it. Its
    // later dialogs, and any other page's, wait for the tab to show them.
    if (tab == ToolboxTab::browser())
        if (auto* web = dynamic_cast<WebBrowserSession*>(browser_.get())) web->dialogs().dismiss();
    if (front.get() != tab) return;
    if (tabs->empty())
        front.set(std::nullopt);
    else
        front.set((*tabs)[std::min(index, tabs->size() - 1)]);
}

// The job catches the failure and hands it over as a value, so that the logging and the call to
// `made` happen in the answer, along with the changes to the tabs.
void Toolbox::newCanvas(const std::string& name, std::function<void(std::optional<std::string>)> made) {
    using Made = std::variant<std::string, std::runtime_error>;
    reads_.run<Made>(
        [name, path = project_.path]() -> Made {
            try {
                return CanvasFiles::create(name, ProjectFolder(path));
            } catch (const std::exception& error) {
                return std::runtime_error(error.what());
            }
        },
        [this, made = std::move(made)](Made result) {
            if (auto* error = std::get_if<std::runtime_error>(&result)) {
                SystemLog::write("Lumbra: couldn't make a canvas in " + project_.path + ": " + error->what());
                if (made) made(std::nullopt);
                return;
            }
            auto& canvas = std::get<std::string>(result);
            // Noted without a new listing, so that the canvas is offered by unopenedCanvases once
            // its tab is closed.
            canvases_.push_back(canvas);
            open(ToolboxTab::canvas(canvas));
            if (made) made(canvas);
        });
}

BrowserSession& Toolbox::browser() {
    if (!browser_) {
        if (makeBrowser_) browser_ = makeBrowser_(project_);
        // Covers both a missing factory and one that returned null, so browser_ is set from here
        // on.
        if (!browser_) browser_ = std::make_unique<UnavailableBrowser>();
    }
    return *browser_;
}

// Makes the browser if there is none yet. close looks at browser_ itself instead, so that closing
// a tab doesn't make one.
WebBrowserSession* Toolbox::webBrowser() { return dynamic_cast<WebBrowserSession*>(&browser()); }

CanvasSession& Toolbox::canvasSession(const std::string& name) {
    auto& session = canvasSessions_[name];
    if (!session) {
        try {
            session = std::make_shared<CanvasSession>(project_, name);
        } catch (...) {
            // The lookup above has already put an empty entry in the map; left there, it would
            // stand for a session that was never made.
            canvasSessions_.erase(name);
            throw;
        }
        // Told once the session is in the cache, so a handler can get it through
        // madeCanvasSession.
        canvasSessionMade.emit(name);
    }
    return *session;
}

CanvasSession* Toolbox::madeCanvasSession(const std::string& name) {
    // find, not the index operator, which would add an empty entry for an unknown name.
    auto found = canvasSessions_.find(name);
    return found == canvasSessions_.end() ? nullptr : found->second.get();
}

PlanEditorPage& Toolbox::planEditor(const std::string& name) {
    auto& editor = planEditors_[name];
    if (!editor) editor = std::make_shared<PlanEditorPage>();
    return *editor;
}

// Checked against the tabs at each call, so opening or closing a tab needs no new listing. Empty
// until the first listing has come.
std::vector<std::string> Toolbox::unopenedCanvases() const {
    std::vector<std::string> names;
    for (auto& name : canvases_)
        if (std::find(tabs->begin(), tabs->end(), ToolboxTab::canvas(name)) == tabs->end()) names.push_back(name);
    return names;
}

std::vector<std::string> Toolbox::unopenedPlans() const {
    std::vector<std::string> names;
    for (auto& name : plans_)
        if (std::find(tabs->begin(), tabs->end(), ToolboxTab::plan(name)) == tabs->end()) names.push_back(name);
    return names;
}

void Toolbox::relist(std::function<void()> then) {
    // The stall is picked up here, when the listing is asked for, and not when the job gets its
    // turn.
    reads_.run<Listing>([path = project_.path, stalled = StalledListing::current()] { return list(path, stalled); },
                  [this, then = std::move(then)](Listing listing) {
                      canvases_ = std::move(listing.canvases);
                      plans_ = std::move(listing.plans);
                      if (then) then();
                      relisted.emit();
                  });
}

}  // namespace lumbra
