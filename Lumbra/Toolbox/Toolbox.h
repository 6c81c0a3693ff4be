#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Chat/Project.h"
#include "Support/Observed.h"
#include "Toolbox/FolderJobs.h"
#include "Toolbox/BrowserSession.h"
#include "Toolbox/CanvasSession.h"
#include "Toolbox/PlanEditorPage.h"
#include "Toolbox/ToolboxTab.h"
#include "Toolbox/WebBrowserSession.h"

namespace lumbra {

// A project's toolbox: its open tabs in order, the front tab, the cached canvas sessions
// and plan editor pages, and the project's browser session. The caches share their
// sessions and pages with the panes (and sends) still using them. The project's folder
// is read and written off the main loop, one job of it at a time, so a folder that
// doesn't answer (a network mount gone away) holds back only what needs it: the toolbox
// says so and fills in once it answers. Main loop only.
class Toolbox {
public:
    // Makes the project's browser session on first use.
    using BrowserFactory = std::function<std::unique_ptr<BrowserSession>(const Project&)>;

    // How long a read of the folder goes unanswered before the toolbox says so.
    static constexpr std::chrono::milliseconds folderPatience{1000};

    // Lists the project's canvases: once they come, one canvas tab for each, before any
    // tab opened meanwhile, the first in front unless one is. Without a factory the
    // browser answers every command with an error.
    Toolbox(Project project, BrowserFactory makeBrowser);
    ~Toolbox();
    Toolbox(const Toolbox&) = delete;
    Toolbox& operator=(const Toolbox&) = delete;

    const Project& project() const { return project_; }

    Observed<std::vector<ToolboxTab>> tabs;
    Observed<std::optional<ToolboxTab>> front;
    // Whether the canvases of the folder's first listing have come; until then the tabs
    // say nothing of them.
    Observed<bool> listed{false};
    // A read of the folder has gone unanswered longer than the patience; false again at
    // its answer.
    Observed<bool> folderStalled{false};

    // Adds the tab at the end unless it is open, then brings it to the front.
    void open(const ToolboxTab& tab);
    // Removes an open tab (a canvas or plan tab drops its session or editor page from
    // the cache; the browser session stays, its page's dialogs stopped);
    // when it was in front, the tab now at its place, else the last one, comes forward.
    void close(const ToolboxTab& tab);
    // Makes a canvas in the project folder ("Canvas" for the empty name, a suffix when
    // taken) and opens it in front, then tells `made` its name; a failure is only logged,
    // and tells `made` nothing. Behind the folder's reads before it.
    void newCanvas(const std::string& name, std::function<void(std::optional<std::string>)> made = nullptr);

    BrowserSession& browser();
    // The browser as the browser pane shows it: absent when this toolbox was given a
    // browser without a web page.
    WebBrowserSession* webBrowser();
    // The canvas's session, made on first use. Throws std::invalid_argument for a name
    // that is no canvas folder name.
    CanvasSession& canvasSession(const std::string& name);
    // The canvas's session if one is made, without making one: each holds a web page.
    CanvasSession* madeCanvasSession(const std::string& name);
    // Tells the canvas's name each time its session is made.
    sigc::signal<void(const std::string&)> canvasSessionMade;
    // The plan's editor page, by the plan's file name, made on first use.
    PlanEditorPage& planEditor(const std::string& name);

    // The project's canvases without an open tab, in the folder's order, and its plans'
    // file names without one, newest first, as the folder's last listing found them.
    std::vector<std::string> unopenedCanvases() const;
    std::vector<std::string> unopenedPlans() const;
    // Lists the folder's canvases and plans afresh; `relisted` tells when they came, after
    // `then`.
    void relist(std::function<void()> then = {});
    sigc::signal<void()> relisted;

private:
    Project project_;
    BrowserFactory makeBrowser_;
    std::unique_ptr<BrowserSession> browser_;
    std::map<std::string, std::shared_ptr<CanvasSession>> canvasSessions_;
    std::map<std::string, std::shared_ptr<PlanEditorPage>> planEditors_;
    std::vector<std::string> canvases_, plans_;  // of the last listing
    FolderJobs reads_{project_.path, folderStalled, folderPatience};
};

}  // namespace lumbra
