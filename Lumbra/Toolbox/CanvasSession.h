#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Chat/CanvasBoard.h"
#include "Chat/Project.h"
#include "Pages/CanvasAnnotate.h"
#include "Pages/CanvasCommand.h"
#include "Pages/CanvasEvent.h"
#include "Pages/PluginBridge.h"
#include "Support/Observed.h"
#include "Toolbox/FolderPatience.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// One open design canvas of a project's toolbox: the canvas page showing the canvas
// folder's boards, the bridge to it, and what the canvas pane draws (zoom, the boards
// last rendered, a busy flag, the person's marks, the annotate tool and ink). While
// watched it keeps the page in step with the folder, where the assistant writes boards.
// Shared: the toolbox's cache, the pane showing it, a running watch and a running send
// each hold it, so a send finishes after its tab has closed. Main loop only.
class CanvasSession : public std::enable_shared_from_this<CanvasSession> {
public:
    // The waits of a session; tests shorten them.
    struct Timing {
        std::chrono::milliseconds poll{400};        // between two listings of the folder
        std::chrono::milliseconds busyHold{2500};   // busy after a board was added or changed
        std::chrono::milliseconds frameTimeout{3000};  // for the page's frame of a marked board
        std::chrono::milliseconds folderPatience{2000};  // for a listing, before the folder counts as stalled
    };

    // Makes the canvas folder off the main loop (a failure is ignored) and the page, which
    // starts loading.
    // Throws std::invalid_argument for a name that is no canvas folder name.
    CanvasSession(Project project, std::string name, Timing timing);
    CanvasSession(Project project, std::string name) : CanvasSession(std::move(project), std::move(name), Timing{}) {}
    ~CanvasSession();
    CanvasSession(const CanvasSession&) = delete;
    CanvasSession& operator=(const CanvasSession&) = delete;

    const Project& project() const { return project_; }
    const std::string& name() const { return name_; }
    const std::filesystem::path& folder() const { return folder_; }
    // The canvas page, owned by the session; a pane shows it.
    WebKitWebView* page() const { return page_; }
    PluginBridge& bridge() { return *bridge_; }

    // What the pane draws. Only the session sets them, except `zoom`.
    // The zoom the page last reported showing.
    Observed<double> zoomShown{0.5};
    // The zoom chosen in the app or adopted from the page; absent means fit. The pane's
    // zoom buttons set it; a watch sends it at its next pass.
    Observed<std::optional<double>> zoom;
    // The boards last rendered into the page.
    Observed<std::vector<CanvasBoard>> boards;
    // Whether a board list has been rendered into the page: until then `boards` says
    // nothing about the folder.
    Observed<bool> hasRendered{false};
    // The revision a new design asks for: one past the highest among the boards of the
    // folder's latest listing, 1 before any. The session lists the folder as it is made,
    // so this holds before the page is ready, and again at every listing.
    Observed<int> nextRevision{1};
    // Lists the folder off the main loop, and answers on it with the revision a design
    // sent now asks for. The answer comes also when the session has gone meanwhile.
    // `listed` runs on the lister's thread as the listing ends, before the answer is
    // handed to the main loop: it marks when the answer came.
    void listRevision(std::function<void(int)> done, std::function<void()> listed = nullptr);
    // A listing of the folder has gone unanswered for longer than the folder's patience,
    // as on a network mount gone away; false again at the folder's next answer.
    Observed<bool> folderStalled{false};
    // A board was added or modified lately.
    Observed<bool> isBusy{false};
    // The marks the page last reported.
    Observed<std::vector<CanvasAnnotate::Mark>> marks;
    Observed<CanvasAnnotate::Tool> tool{CanvasAnnotate::Tool::hand};
    // A send of the marks is under way.
    Observed<bool> isSending{false};
    // Set through `setInk`, which also pushes it to the page.
    Observed<CanvasAnnotate::Ink> ink{CanvasAnnotate::Ink::red};
    void setInk(CanvasAnnotate::Ink ink);

    // A running watch: every poll interval, once the page is ready, the folder is listed
    // off the main loop and a changed list is rendered; after each load of the page its
    // theme, tool and boards are pushed again; the chosen zoom is relayed. The watch
    // holds the session; dropping the handle stops it, clears `isBusy` and lets go.
    class Watch {
    public:
        struct Loop;
        explicit Watch(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        std::shared_ptr<Loop> loop_;
    };
    [[nodiscard]] std::unique_ptr<Watch> watch(bool dark);

    // Applies an event the page reported.
    void handle(const CanvasEvent& event);
    // Pushes the tool and ink to the page once it has been ready.
    void sendTool();
    // Sends the command without waiting for it; a failure goes unnoticed.
    static void sendCommandTask(const CanvasCommand& command, PluginBridge& bridge);
    // A tool button: a second press of the same tool releases it to the hand; the note
    // tool places one note in the current ink and falls back to the hand.
    void choose(CanvasAnnotate::Tool tool);

    // Sends the marks: pictures each marked board with its marks, saves the pictures into
    // the project's ".lumbra/annotations" folder and reads the marked elements' lines in
    // the canvas folder's turn, off the main loop (a folder that doesn't answer holds back
    // only this send, and the session says it waits as for a listing), then tells the page
    // they were sent, clears `marks` and answers with the annotations text; nothing when
    // no mark is on a board or a send is under way already. The send holds the session
    // until it has answered.
    void sendMarks(std::function<void(std::optional<std::string>)> done);
    // The marks that name a board file of a canvas by its plain name: the page names a
    // mark's file, and any other name ("../…", "/…", "x.png") counts as no mark. A board
    // deleted since still counts: its marks go without a picture or line.
    static std::vector<CanvasAnnotate::Mark> boardMarks(std::vector<CanvasAnnotate::Mark> marks);
    // The line of each marked element in its board file of the canvas folder `folder`, by
    // mark id. Blocks on the disk.
    static std::map<std::string, std::int64_t, std::less<>> elementLines(const std::filesystem::path& folder,
                                                                         const std::vector<CanvasAnnotate::Mark>& marks);

    // The picture file name, before ".png", of a board's marks taken at `seconds` since 1970.
    static std::string pictureName(const std::string& board, std::int64_t seconds);

private:
    struct Sending;

    // Runs `work` in the canvas folder's turn off the main loop and hands its result to
    // `done` on it, also when the session has gone meanwhile; `listed` runs on the
    // folder's thread as the work ends. The folder's patience runs until it answers.
    template <typename Result>
    void inFolder(std::function<Result()> work, std::function<void(Result)> done, std::function<void()> listed = nullptr);
    // Lists the folder off the main loop and hands the boards to `done` on it, also when
    // the session has gone meanwhile.
    void listFolder(std::function<void(std::vector<CanvasBoard>)> done, std::function<void()> listed = nullptr);

    Project project_;
    std::string name_;
    std::filesystem::path folder_;
    Timing timing_;
    WebKitWebView* page_ = nullptr;
    std::unique_ptr<PluginBridge> bridge_;
    FolderPatience patience_{folderStalled, timing_.folderPatience};
    std::shared_ptr<CanvasSession*> self_;  // callbacks hold it weakly, to see the session is gone
};

}  // namespace lumbra
