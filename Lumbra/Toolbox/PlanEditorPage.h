#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>

#include "Pages/PluginBridge.h"
#include "Pages/PluginMessage.h"

typedef struct _GtkEventController GtkEventController;
typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// The plan editor of one open plan: a web page on "lumbra-plan" that shows a plan as a
// document or as editable Markdown, the bridge to it, and the native side of its
// messages (an edit, a copy to the clipboard, a link to open). The page never leaves the
// editor: every navigation to another scheme is cancelled, and its scripts run in the
// bridge's own world. The plan pane pushes the theme and the plan into it. Shared by the
// toolbox's cache and the pane showing it. Main loop only.
class PlanEditorPage : public std::enable_shared_from_this<PlanEditorPage> {
public:
    // Makes the page, which starts loading the editor.
    PlanEditorPage();
    ~PlanEditorPage();
    PlanEditorPage(const PlanEditorPage&) = delete;
    PlanEditorPage& operator=(const PlanEditorPage&) = delete;

    WebKitWebView* page() const { return page_; }
    PluginBridge& bridge() { return *bridge_; }

    // The whole text after each edit in the page; does nothing until the pane sets it.
    std::function<void(const std::string& text)> onEdit = [](const std::string&) {};
    // A link the page asked to open; by default the desktop's application for it opens it.
    std::function<void(const std::string& url)> onOpenLink = openWithDesktop;

    // Applies a message from the page: "plan.edit", "plan.copy" or "plan.open".
    void handle(const PluginMessage& message);
    // Tells the page to follow the dark or light theme; `sent` runs once the page took it.
    // Call it after the page has been ready.
    void setTheme(bool dark, std::function<void()> sent = {});

    // Calls `done` once, when every key the page was given before this call has been
    // handled there, its edits reported through `onEdit` already, or when `bound` has
    // passed first (a page that hangs or never loaded); at once when the page isn't
    // ready. Keys reach the page one after another behind the app's back, and their
    // reports come later still: what answers from the page waits for this. `done` is
    // given the text of the last edit reported after this call that those keys (or no
    // key) made, so keys typed after the call stay out of it; nothing when there was none.
    using Settled = std::function<void(std::optional<std::string> edited)>;
    void settle(std::chrono::milliseconds bound, Settled done);

    // What the pane sends to show a plan: its file path as the key, its Markdown, and
    // whether the page edits the Markdown (true) or shows the document (false).
    static PluginMessage showMessage(const std::string& key, const std::string& text, bool markdown);
    // The URL a link may open: one with the scheme "http", "https" or "mailto" in any
    // case, a mail link without its attachments; nothing for no text, text that is no
    // URL, or any other scheme.
    static std::optional<std::string> linkURL(const std::optional<std::string>& text);
    static void openWithDesktop(const std::string& url);

private:
    WebKitWebView* page_ = nullptr;
    std::unique_ptr<PluginBridge> bridge_;
    // Key presses handed to the page since it last said it was ready; the page counts
    // the ones it handled since it was told so, which is the same point (see the
    // constructor), never fewer.
    std::int64_t keysGiven_ = 0;
    GtkEventController* keys_ = nullptr;
    // WebKit's own key handlers of the page, which the page holds.
    std::vector<GtkEventController*> webKitKeys_;
    // The approvals' waits for the page, each with the page's load it was made for (its
    // ready count), the keys given before it in that load and the last edit those keys
    // made.
    struct Settling {
        std::int64_t count = 0;
        std::int64_t keys = 0;
        std::optional<std::string> edited;
        Settled done;
        sigc::connection bound;
    };
    std::list<std::shared_ptr<Settling>> settling_;
    // Ends a wait once, with the edit it has; the page, when still there, lets go of it.
    static void finish(const std::weak_ptr<PlanEditorPage*>& page, const std::shared_ptr<Settling>& settling);
    std::shared_ptr<PlanEditorPage*> self_;  // the bridge's callback holds it weakly
};

}  // namespace lumbra
