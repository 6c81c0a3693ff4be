#include "Toolbox/PageDialogs.h"

#include <glibmm/main.h>

#include <algorithm>
#include <utility>

#include "Pages/FileSchemeHandler.h"
#include "Pages/WebKitLibrary.h"

namespace lumbra {

namespace {

// The world of the look whether the page's scripts run, apart from the page's own.
constexpr const char* probeWorld = "lumbra-probe";

PageDialog::Kind kindOf(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return PageDialog::Kind::confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: return PageDialog::Kind::prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return PageDialog::Kind::leave;
        default: return PageDialog::Kind::alert;
    }
}

// Sets a dialog's answer; WebKit hands it to the page when the dialog is let go.
void setAnswer(WebKitScriptDialog* dialog, bool accepted, const std::string* text) {
    switch (webkit().webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit().webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // A prompt left without text answers null, as a cancelled one does.
            if (accepted && text) webkit().webkit_script_dialog_prompt_set_text(dialog, text->c_str());
            break;
        default: break;
    }
}

}  // namespace

PageDialogs::PageDialogs(WebKitWebView* page, std::function<bool()> told) : page_(page), told_(std::move(told)) {
    g_signal_connect(page_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
                         return static_cast<gboolean>(static_cast<PageDialogs*>(self)->arrive(dialog));
                     }),
                     this);
    g_signal_connect(page_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageDialogs*>(self)->arrived(true);
                     }),
                     this);
    // An in-page navigation changes the address without a load.
    g_signal_connect(page_, "notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         auto* dialogs = static_cast<PageDialogs*>(self);
                         if (!webkit().webkit_web_view_is_loading(dialogs->page_)) dialogs->arrived(false);
                     }),
                     this);
    g_signal_connect(page_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self) {
                         auto* dialogs = static_cast<PageDialogs*>(self);
                         dialogs->leaving_ = false;
                         dialogs->redo_ = nullptr;
                         return FALSE;
                     }),
                     this);
}

PageDialogs::~PageDialogs() {
    g_signal_handlers_disconnect_by_data(page_, this);
    close(false, nullptr);
}

bool PageDialogs::arrive(WebKitScriptDialog* dialog) {
    PageDialog seen{kindOf(webkit().webkit_script_dialog_get_dialog_type(dialog)),
                    webkit().webkit_script_dialog_get_message(dialog) ?: "", "", std::nullopt};
    if (seen.kind == PageDialog::Kind::prompt)
        seen.defaultText = webkit().webkit_script_dialog_prompt_get_default_text(dialog) ?: "";
    seen.pageURL = pageURL();
    // A page shows one dialog at a time; one more (from another frame's process) waits for none.
    if (held_ || PageDialog::handling(stopped_, leaving_, !calls_.empty()) == PageDialog::Handling::answerAtOnce) {
        tell(seen);
        setAnswer(dialog, PageDialog::answeredAtOnceAccepts(seen.kind), nullptr);
        answeredAtOnce();
        return true;
    }
    held_ = webkit().webkit_script_dialog_ref(dialog);
    shownBefore_ = shownCount_++;
    shown_ = std::move(seen);
    changed.emit();
    return true;
}

void PageDialogs::tell(const PageDialog& dialog) {
    if (told_ && !told_()) return;
    for (auto& call : calls_) {
        ++call->count;
        if (call->first.size() < PageDialog::toldDialogs) call->first.push_back(dialog);
    }
}

void PageDialogs::close(bool accepted, const std::string* text) {
    if (!held_) return;
    auto* dialog = std::exchange(held_, nullptr);
    shown_.reset();
    setAnswer(dialog, accepted, text);
    webkit().webkit_script_dialog_close(dialog);
    webkit().webkit_script_dialog_unref(dialog);
}

void PageDialogs::answer(bool accepted, const std::string& text, bool stopMore) {
    if (!held_) return;
    if (stopMore) stopped_ = true;
    close(accepted, &text);
    changed.emit();
}

std::optional<std::string> PageDialogs::pageURL() const {
    // A file page is named by its "file:" address, not the scheme that serves it.
    const char* uri = webkit().webkit_web_view_get_uri(page_);
    if (!uri || !*uri) return std::nullopt;
    return FileSchemeHandler::shown(uri);
}

void PageDialogs::dismiss() {
    if (!held_) return;
    close(false, nullptr);
    changed.emit();
}

void PageDialogs::leave(std::function<void()> redo) {
    leaving_ = true;
    redo_ = std::move(redo);
    if (!held_) return;
    // The question before leaving is answered as the person has: leave.
    close(shown_ && PageDialog::answeredAtOnceAccepts(shown_->kind), nullptr);
    changed.emit();
}

void PageDialogs::stop() {
    stopped_ = true;
    dismiss();
}

BrowserSession::Reply PageDialogs::track(BrowserSession::Reply reply) {
    auto call = std::make_shared<Call>();
    calls_.push_back(call);
    // A dialog the page waits on would hold the call up: it goes first, told in the answer.
    if (held_) {
        tell(*shown_);
        close(false, nullptr);
        changed.emit();
    }
    return [this, alive = std::weak_ptr<bool>(alive_), call, reply = std::move(reply)](BrowserResult result) {
        if (call->answered) return;
        call->answered = true;
        if (!alive.expired()) calls_.erase(std::remove(calls_.begin(), calls_.end(), call), calls_.end());
        reply(PageDialog::withNote(std::move(result), PageDialog::toolNote(call->count, call->first, call->ended)));
    };
}

void PageDialogs::answeredAtOnce() {
    if (ending_) return;
    if (++answeredWhileProbing_ >= PageDialog::stuckBound) {
        ending_ = true;
        // Not from within WebKit's signal, and before the page's next dialogs: an idle
        // call would wait behind them for ever.
        Glib::signal_timeout().connect_once(
            [this, alive = std::weak_ptr<bool>(alive_)] {
                if (!alive.expired()) endPage();
            },
            0);
        return;
    }
    if (probing_) return;
    probing_ = true;
    answeredWhileProbing_ = 0;
    // A page whose scripts get to run between its dialogs is not stuck: the look answers.
    struct Probe {
        std::weak_ptr<bool> alive;
        PageDialogs* owner;
    };
    webkit().webkit_web_view_evaluate_javascript(
        page_, "0", -1, probeWorld, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
            GError* error = nullptr;
            if (auto* value = webkit().webkit_web_view_evaluate_javascript_finish(asWebView(source), result, &error))
                g_object_unref(value);
            if (error) g_error_free(error);
            if (probe->alive.expired()) return;
            probe->owner->probing_ = false;
            probe->owner->answeredWhileProbing_ = 0;
        },
        new Probe{alive_, this});
}

void PageDialogs::arrived(bool newDocument) {
    if (leaving_) {
        leaving_ = false;
        redo_ = nullptr;
    }
    if (!newDocument) return;
    // Whoever brought it (the person, the assistant, a link, a redirect), a new document
    // is a new page: what was decided for the last one is over.
    stopped_ = false;
    shownCount_ = 0;
    if (endedPage_) {
        endedPage_.reset();
        changed.emit();
    }
}

void PageDialogs::endPage() {
    auto redo = std::exchange(redo_, nullptr);
    bool wasLeaving = leaving_;
    for (auto& call : calls_) call->ended = true;
    auto ended = pageURL();
    // A dialog of the page's other frames goes with it.
    close(false, nullptr);
    webkit().webkit_web_view_terminate_web_process(page_);
    probing_ = false;
    answeredWhileProbing_ = 0;
    ending_ = false;
    bool redoing = wasLeaving && redo;
    // Unless another page replaces it, the pane tells why the page is gone.
    if (!redoing) endedPage_ = std::move(ended);
    changed.emit();
    if (redoing) redo();
}

}  // namespace lumbra
