#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Toolbox/BrowserSession.h"
#include "Toolbox/PageDialog.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace lumbra {

// The dialogs of a browser page's scripts, taken from WebKit so that none holds the
// browser: one at a time is shown (the pane draws it) and answered later, while the
// page waits; leaving or stopping the page, and the assistant's calls, answer it at once
// as cancelled; a page that raises dialogs in a loop without end gets its process ended.
// Whatever was decided for a page lasts until the next document arrives in its place.
// Main loop only.
class PageDialogs {
public:
    // `told`, when given, says whether the page shown may have its dialogs told in an
    // assistant's answer; one that may not still has them answered at once, untold.
    explicit PageDialogs(WebKitWebView* page, std::function<bool()> told = {});
    ~PageDialogs();
    PageDialogs(const PageDialogs&) = delete;
    PageDialogs& operator=(const PageDialogs&) = delete;

    // The dialog shown to the person, absent while none is.
    const std::optional<PageDialog>& shown() const { return shown_; }
    // Whether the shown dialog offers to stop the page's further dialogs.
    bool offersStop() const { return shown_ && PageDialog::offersStop(shownBefore_); }
    // Whether the page's dialogs are answered at once until the next document arrives.
    bool isStopped() const { return stopped_; }
    // The address of the page whose process was ended for raising dialogs without end,
    // until the next document arrives.
    const std::optional<std::string>& endedPage() const { return endedPage_; }
    // Emitted when a dialog comes or goes, and when a page is ended or replaced.
    sigc::signal<void()> changed;

    // The person's answer to the shown dialog (`text`: a prompt's); with `stopMore` the
    // page's further dialogs are answered at once until another document arrives.
    void answer(bool accepted, const std::string& text, bool stopMore);
    // The shown dialog is cancelled; the page's later ones show as ever.
    void dismiss();
    // The person or the assistant navigates: the shown dialog is cancelled, and so is
    // every dialog until the navigation arrives. Should the page not let go, its process
    // is ended and `redo` asks again.
    void leave(std::function<void()> redo);
    // The person stops the page: the shown dialog is cancelled and further ones are
    // answered at once until another document arrives.
    void stop();
    // A reply for an assistant's call that, while the call runs, has the page's dialogs
    // answered at once (the shown one too) and tells them in the call's answer.
    BrowserSession::Reply track(BrowserSession::Reply reply);

private:
    struct Call {
        int count = 0;
        std::vector<PageDialog> first;
        bool ended = false;
        bool answered = false;
    };

    WebKitWebView* page_;
    std::function<bool()> told_;
    WebKitScriptDialog* held_ = nullptr;
    std::optional<PageDialog> shown_;
    int shownBefore_ = 0;
    // Dialogs shown since the document arrived.
    int shownCount_ = 0;
    bool stopped_ = false, leaving_ = false;
    std::optional<std::string> endedPage_;
    std::function<void()> redo_;
    // A look whether the page's scripts run at all, and the dialogs answered at once since it was sent.
    bool probing_ = false, ending_ = false;
    int answeredWhileProbing_ = 0;
    std::vector<std::shared_ptr<Call>> calls_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    bool arrive(WebKitScriptDialog* dialog);
    void tell(const PageDialog& dialog);
    // Answers the shown dialog (`text` is a prompt's, absent for cancel) and lets it go.
    void close(bool accepted, const std::string* text);
    // The page's address as the person knows it, absent before any.
    std::optional<std::string> pageURL() const;
    void answeredAtOnce();
    // A navigation arrived: a new document (`newDocument`), or an address within the one shown.
    void arrived(bool newDocument);
    void endPage();
};

}  // namespace lumbra
