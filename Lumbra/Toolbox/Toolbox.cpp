#include "Toolbox/Toolbox.h"

#include <algorithm>

#include "Chat/CanvasFiles.h"
#include "Support/SystemLog.h"

namespace lumbra {

namespace {

// The browser of a toolbox that was given none: every command fails plainly.
class UnavailableBrowser final : public BrowserSession {
public:
    void open(const std::string&, Reply reply) override { fail(reply); }
    void screenshot(Reply reply) override { fail(reply); }
    void eval(const std::string&, Reply reply) override { fail(reply); }

private:
    static void fail(const Reply& reply) { reply(BrowserResult{std::nullopt, std::nullopt, unavailable}); }
};

}  // namespace

Toolbox::Toolbox(Project project, BrowserFactory makeBrowser)
    : project_(std::move(project)), makeBrowser_(std::move(makeBrowser)) {
    std::vector<ToolboxTab> canvases;
    for (auto& name : CanvasFiles::canvases(ProjectFolder(project_.path))) canvases.push_back(ToolboxTab::canvas(name));
    std::optional<ToolboxTab> first;
    if (!canvases.empty()) first = canvases.front();
    tabs.set(std::move(canvases));
    front.set(std::move(first));
}

void Toolbox::open(const ToolboxTab& tab) {
    if (std::find(tabs->begin(), tabs->end(), tab) == tabs->end())
        tabs.change([&](std::vector<ToolboxTab>& list) { list.push_back(tab); });
    front.set(tab);
}

void Toolbox::close(const ToolboxTab& tab) {
    auto at = std::find(tabs->begin(), tabs->end(), tab);
    if (at == tabs->end()) return;
    auto index = static_cast<std::size_t>(at - tabs->begin());
    tabs.change([&](std::vector<ToolboxTab>& list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(index)); });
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

void Toolbox::newCanvas(const std::string& name) {
    std::string made;
    try {
        made = CanvasFiles::create(name, ProjectFolder(project_.path));
    } catch (const std::exception& error) {
        SystemLog::write("Lumbra: couldn't make a canvas in " + project_.path + ": " + error.what());
        return;
    }
    open(ToolboxTab::canvas(made));
}

BrowserSession& Toolbox::browser() {
    if (!browser_) {
        if (makeBrowser_) browser_ = makeBrowser_(project_);
        if (!browser_) browser_ = std::make_unique<UnavailableBrowser>();
    }
    return *browser_;
}

WebBrowserSession* Toolbox::webBrowser() { return dynamic_cast<WebBrowserSession*>(&browser()); }

CanvasSession& Toolbox::canvasSession(const std::string& name) {
    auto& session = canvasSessions_[name];
    if (!session) {
        try {
            session = std::make_shared<CanvasSession>(project_, name);
        } catch (...) {
            canvasSessions_.erase(name);
            throw;
        }
        canvasSessionMade.emit(name);
    }
    return *session;
}

CanvasSession* Toolbox::madeCanvasSession(const std::string& name) {
    auto found = canvasSessions_.find(name);
    return found == canvasSessions_.end() ? nullptr : found->second.get();
}

PlanEditorPage& Toolbox::planEditor(const std::string& name) {
    auto& editor = planEditors_[name];
    if (!editor) editor = std::make_shared<PlanEditorPage>();
    return *editor;
}

std::vector<std::string> Toolbox::unopenedCanvases() const {
    std::vector<std::string> names;
    for (auto& name : CanvasFiles::canvases(ProjectFolder(project_.path)))
        if (std::find(tabs->begin(), tabs->end(), ToolboxTab::canvas(name)) == tabs->end()) names.push_back(name);
    return names;
}

std::vector<std::string> Toolbox::unopenedPlans() const {
    std::vector<std::string> names;
    for (auto& file : ProjectFolder(project_.path).planFiles()) {
        auto name = file.filename().string();
        if (std::find(tabs->begin(), tabs->end(), ToolboxTab::plan(name)) == tabs->end()) names.push_back(name);
    }
    return names;
}

}  // namespace lumbra
