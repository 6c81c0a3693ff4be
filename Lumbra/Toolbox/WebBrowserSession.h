#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Chat/Project.h"
#include "Pages/FilePages.h"
#include "Pages/PickedElement.h"
#include "Support/Base64.h"
#include "Support/JSONValue.h"
#include "Support/Observed.h"
#include "Toolbox/BrowserSession.h"
#include "Toolbox/PageDialogs.h"
#include "Tokens/Color.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserScript WebKitUserScript;

namespace lumbra {

// The project's browser tab over a WebKit page: the page the person browses and the
// assistant's browser tools drive, a light or dark appearance forced on it, and the
// element picker. The page keeps its history for the life of the session, also while
// no pane shows it. Main loop only; every answer comes later, on the main loop, and
// none comes once the session is gone.
class WebBrowserSession final : public BrowserSession {
public:
    // The waits of `open`: a first look at the page after `firstLook`, then one every
    // `interval` while it loads, up to `limit` after the load started. Tests shorten them.
    struct Waits {
        std::chrono::milliseconds firstLook{150};
        std::chrono::milliseconds interval{100};
        std::chrono::milliseconds limit{20000};
        // How long a navigation may take before it is stopped.
        std::chrono::milliseconds request{60000};
        // How long a file page's folder may take to answer before the page says it waits.
        std::chrono::milliseconds folderPatience{1000};
    };

    // A picked element and, when one could be taken, its picture as PNG.
    using PickHandler = std::function<void(const PickedElement&, const std::optional<Bytes>&)>;

    // The resource folder of the picker's scripts, "pick.js" and "framework.js".
    static constexpr const char* inspectFolder = "inspect";
    static constexpr const char* noPage = "The browser has no page open. Use browser_open first.";
    static constexpr const char* outsidePage =
        "The browser shows a file from outside this project, which the browser tools can't read. Open a page of the "
        "project with browser_open.";

    explicit WebBrowserSession(Project project);
    WebBrowserSession(Project project, Waits waits);
    ~WebBrowserSession() override;
    WebBrowserSession(const WebBrowserSession&) = delete;
    WebBrowserSession& operator=(const WebBrowserSession&) = delete;

    const Project& project() const { return project_; }
    // The page, as a widget for the pane to show (taken out of its off-screen host, if
    // it was there); owned by the session.
    WebKitWebView* page() const { return page_; }
    GtkWidget* pageWidget();

    // The page's address, absent before the first navigation.
    std::optional<std::string> url() const;
    // The address to show for the page: while a file page waits for its folder, the one it
    // was asked for, as WebKit shows a load's address from its start.
    std::optional<std::string> address() const;
    std::string title() const;
    bool isLoading() const;
    bool canGoBack() const;
    bool canGoForward() const;
    // The page's dialogs; going elsewhere answers them.
    PageDialogs& dialogs() { return *dialogs_; }
    void goBack();
    void goForward();
    void stopLoading();
    void reload();
    // Emitted when the page's address, title, loading state or history changes.
    sigc::signal<void()> pageChanged;
    // The browser saves no files: every download the page starts is cancelled, and this
    // is emitted with the notice to show.
    sigc::signal<void(const std::string&)> downloadRefused;
    static constexpr const char* noDownloads = "Lumbra's browser doesn't download files.";

    // True while a file page waits longer than the patience for its folder to answer,
    // which may never come (a dead mount); what the page says meanwhile.
    Observed<bool> folderStalled;
    static constexpr const char* stalledTitle = "Waiting for the folder";
    std::string stalledText() const;

    // The appearance forced on the page; absent follows the app.
    Observed<std::optional<ColorScheme>> scheme;
    // True while the element picker is armed.
    Observed<bool> isInspecting;
    // Draws the page's own colours (form controls, the ground of a page without one) in
    // the appearance the pane shows it in, and gives the page's scripts that appearance
    // as its preferred colour scheme.
    void showIn(ColorScheme appearance);

    // The address rules: a port, a kept scheme, a web search or a host with its scheme
    // added. Absent for the blank text.
    static std::optional<std::string> url(std::string_view text);
    // The same, searching on `searchHost`.
    static std::optional<std::string> url(std::string_view text, std::string_view searchHost);
    // The web-search host: the setting "LUMBRA_SEARCH_HOST" when it is a plain host name,
    // else the default.
    static std::string searchHost();

    // Loads the typed address; text that gives no address does nothing. Whether it loads.
    bool go(std::string_view text);

    // The assistant's commands.
    void open(const std::string& address, Reply reply) override;
    void screenshot(Reply reply) override;
    void eval(const std::string& script, Reply reply) override;

    // The answer text of a script's result (JSON as the page gave it; absent is null):
    // a string bare, anything else compact JSON with sorted keys and "\/".
    static std::string resultText(const std::optional<JSONValue>& value);

    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    // The whole-point rectangle of the picker's answer to crop, within the visible page;
    // absent when the answer lacks a number or the element shows less than a point.
    static std::optional<Rect> cropRect(const JSONValue& answer);

    // A pick under way. `cancel` ends it in the page; its answer is then dropped.
    class Pick {
    public:
        void cancel();
        bool isFinished() const { return finished_; }

    private:
        friend class WebBrowserSession;
        std::weak_ptr<bool> session_;
        WebBrowserSession* owner_ = nullptr;
        bool cancelled_ = false;
        bool finished_ = false;
    };
    // While armed, lets the person choose an element, then hands it with its picture to
    // `handler` (once, before the picker is disarmed). Not armed: does nothing and gives
    // nothing.
    std::shared_ptr<Pick> pick(PickHandler handler);
    // Ends any pick waiting in the page.
    void cancelPick();

    // A value reads as JSON when it has a JSON form (absent for null and undefined),
    // else as its description.
    struct ScriptValue {
        std::optional<JSONValue> json;
        std::string description;
    };
    // Runs as a script call completes.
    using ScriptDone = std::function<void(ScriptValue value, std::optional<std::string> error)>;
    using PictureDone = std::function<void(std::optional<Bytes> png, std::string error)>;
    // The failure of a script call whose page went elsewhere before it answered.
    static constexpr const char* pageLeft = "the page went elsewhere before the script finished";

private:
    Project project_;
    Waits waits_;
    WebKitWebView* page_ = nullptr;
    std::unique_ptr<PageDialogs> dialogs_;
    std::unique_ptr<FilePages> files_;
    // Lent weakly to every callback, so none touches a session that is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::uint64_t navigation_ = 0;
    // False from a load's request until WebKit reports it finished: a page whose load has
    // not started yet is not done loading.
    bool loadFinished_ = true;
    // Whether the page of the latest own load has arrived: before, the title shown is the last page's.
    bool committed_ = true;
    sigc::connection requestTimer_;
    // The folder of the file page whose route is under way, and the wait for it.
    std::optional<std::filesystem::path> routing_;
    std::string routedAddress_;
    sigc::connection routeWait_;
    std::optional<ColorScheme> shownScheme_;
    WebKitUserScript* schemeScript_ = nullptr;
    // A window never shown that lays the page out while no pane shows it, so that it has
    // a size to be pictured at: the size it last had on screen, else 1280 × 800.
    GtkWidget* offscreenHost_ = nullptr;
    int lastWidth_ = 0, lastHeight_ = 0;
    // Whether a load has started since the latest own load was asked for: what fails
    // before is what that load replaced.
    bool started_ = true;
    // Why the latest own load failed, once WebKit has said.
    std::optional<std::string> loadError_;
    // The script calls not answered yet, by number: the document they run in is the one
    // shown, and they end with it.
    std::map<std::uint64_t, ScriptDone> running_;
    std::uint64_t scripts_ = 0;

    // Loads `url`; a "file:" page as a page of the app's file scheme, which serves it the
    // folders its opener gives it.
    void load(const std::string& url, FilePages::Opener opener);
    // Loads `address` as the person's.
    void goTo(const std::string& address);
    // Ends the wait for a file page's route: the route itself too unless `routed`.
    void leaveRoute(bool routed = false);
    // Takes the step to another page, answering the page's dialogs so that it lets go, and
    // leaving any file page whose route is under way.
    void navigate(const std::function<void()>& step);
    void waitForLoad(std::int64_t deadline, std::string requested, bool inPage, Reply reply);
    void layOutOffscreen();
    void answerLoaded(std::int64_t deadline, const std::string& requested, const Reply& reply);
    void answer(const std::string& shown, const std::string& requested, const Reply& reply);
    // `reply`, answering the error instead of anything a file page from outside the
    // project showed by the time the answer came.
    Reply guarded(Reply reply) const;
    // Runs `body` as an async function's body in the main frame: in the page's world
    // when `world` is null, else in that isolated world. A page that goes elsewhere
    // before the call answers ends it with the error `pageLeft`.
    void run(const std::string& body, const char* world, ScriptDone done);
    // Ends the calls of the document the page no longer shows.
    void leftDocument();
    // The screenshot of the page shown once its size is read.
    void pictureShown(Reply reply);
    // A PNG of the rectangle of the visible page, or the failure's description.
    void picture(Rect rect, PictureDone done);

    void finishPick(const std::shared_ptr<Pick>& pick, const PickHandler& handler, const JSONValue& answer);
};

}  // namespace lumbra
