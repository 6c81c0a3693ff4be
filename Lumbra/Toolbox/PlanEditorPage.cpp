#include "Toolbox/PlanEditorPage.h"

#include <gdk/gdk.h>

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "Pages/CanvasSchemeHandler.h"
#include "Pages/PageLock.h"
#include "Pages/PageScheme.h"
#include "Pages/PlanEditorSchemeHandler.h"
#include "Pages/WebKitLibrary.h"
#include "Support/MailLink.h"
#include "Toolbox/PageTheme.h"

namespace lumbra {

namespace {

// The text under `key` of a message's payload, or nothing when it is missing or no text.
const std::string* text(const PluginMessage& message, std::string_view key) {
    auto found = message.payload.find(key);
    return found == message.payload.end() ? nullptr : found->second.stringIf();
}

}  // namespace

PlanEditorPage::PlanEditorPage() : self_(std::make_shared<PlanEditorPage*>(this)) {
    auto* contents = webkit().webkit_user_content_manager_new();
    bridge_ = std::make_unique<PluginBridge>(contents);
    page_ = asWebView(g_object_new(webkit().webkit_web_view_get_type(), "user-content-manager", contents, nullptr));
    g_object_ref_sink(page_);
    g_object_unref(contents);
    PageScheme::serve(page_, PlanEditorSchemeHandler::scheme,
                      [handler = PlanEditorSchemeHandler::app()](const auto& url) { return handler.reply(url); });
    // The page's scripts run in the bridge's world, out of the reach of what it shows.
    for (const char* script : {"plugins/_shared/bridge.js", "plugins/_shared/theme.js", "PlanEditor/markdown.js", "PlanEditor/editor.js"})
        bridge_->addScript(CanvasSchemeHandler::script(script), PlanEditorSchemeHandler::scheme);
    PageLock::keepOn(page_, PlanEditorSchemeHandler::scheme, std::string(PlanEditorSchemeHandler::startURL));
    bridge_->setPage(page_);
    bridge_->onMessage = [weak = std::weak_ptr<PlanEditorPage*>(self_)](const PluginMessage& message) {
        if (auto held = weak.lock()) (*held)->handle(message);
    };
    // Every key press the page is given, counted before the page takes it. WebKit hands
    // a press the page didn't use (a modifier alone, Escape, a shortcut) back to the
    // window, and the same press comes down through the capture phase again: WebKit's
    // own key handler lets only such a press go on, and past it the press is taken off
    // again (as is one WebKit passes to a dialog of the page that doesn't use it, which
    // never reached the page). So the count is of presses the page is given, once each.
    auto* handlers = gtk_widget_observe_controllers(GTK_WIDGET(page_));
    for (guint i = 0; i < g_list_model_get_n_items(handlers); ++i) {
        auto* handler = static_cast<GtkEventController*>(g_list_model_get_item(handlers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(handler)) {
            webKitKeys_.push_back(handler);
            g_signal_connect(handler, "key-pressed",
                             G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer data) {
                                 --static_cast<PlanEditorPage*>(data)->keysGiven_;
                                 return gboolean(FALSE);
                             }),
                             this);
        }
        g_object_unref(handler);
    }
    g_object_unref(handlers);
    keys_ = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
    g_signal_connect(keys_, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer data) {
                         ++static_cast<PlanEditorPage*>(data)->keysGiven_;
                         return gboolean(FALSE);
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(page_), keys_);
    bridge_->readyCount.changed.connect([this] {
        // Each page the view loads counts keys afresh from the message that tells it this
        // load's count, as the app does from here: a key the page handled before it (while
        // it loaded, or before the app heard it was ready) is out of both counts. Only a key
        // still waiting inside WebKit as the message leaves (WebKit hands the page its keys
        // one at a time) reaches the page after it. A wait made for a page that went can be
        // answered by no other: it goes with what that page reported.
        keysGiven_ = 0;
        auto count = bridge_->readyCount.get();
        bridge_->send(PluginMessage("plan.count", {{"count", JSONValue(count)}}));
        for (const auto& waiting : std::list(settling_))
            if (waiting->count < count) finish(self_, waiting);
    });
    webkit().webkit_settings_set_enable_developer_extras(webkit().webkit_web_view_get_settings(page_), TRUE);
    webkit().webkit_web_view_load_uri(page_, std::string(PlanEditorSchemeHandler::startURL).c_str());
}

PlanEditorPage::~PlanEditorPage() {
    // The page may stay on screen a moment longer than this.
    gtk_widget_remove_controller(GTK_WIDGET(page_), keys_);
    for (auto* handler : webKitKeys_) g_signal_handlers_disconnect_by_data(handler, this);
    self_.reset();
    bridge_.reset();
    g_object_unref(page_);
}

void PlanEditorPage::handle(const PluginMessage& message) {
    if (message.type == "plan.edit") {
        const auto* edited = text(message, "text");
        if (!edited) return;
        // The page stamps an edit with its load's count and the keys it had handled in it
        // when it made it; an edit made before the page heard of its count came from keys
        // given before that count started.
        auto integer = [&](std::string_view key) {
            auto found = message.payload.find(key);
            return found == message.payload.end() ? std::nullopt : found->second.integer();
        };
        auto count = integer("count");
        auto keys = count ? integer("keys").value_or(0) : 0;
        for (const auto& waiting : settling_)
            if (count.value_or(bridge_->readyCount.get()) == waiting->count && keys <= waiting->keys)
                waiting->edited = *edited;
        onEdit(*edited);
    } else if (message.type == "plan.copy") {
        const auto* copied = text(message, "text");
        auto* display = gdk_display_get_default();
        if (copied && display) gdk_clipboard_set_text(gdk_display_get_clipboard(display), copied->c_str());
    } else if (message.type == "plan.open") {
        const auto* href = text(message, "href");
        if (auto url = linkURL(href ? std::optional<std::string>(*href) : std::nullopt)) onOpenLink(*url);
    }
}

void PlanEditorPage::setTheme(bool dark, std::function<void()> sent) {
    bridge_->send(PluginMessage("theme", {{"scheme", dark ? "dark" : "light"},
                                          {"colors", PageTheme::colors(dark ? ColorScheme::dark : ColorScheme::light)}}),
                  std::move(sent));
}

void PlanEditorPage::settle(std::chrono::milliseconds bound, Settled done) {
    if (bridge_->readyCount.get() < 1) return done(std::nullopt);
    // The page answers once it has handled as many keys as it was given: a key it has
    // handled came before this message, and so did the report of its edit.
    auto count = bridge_->readyCount.get();
    auto settling = std::make_shared<Settling>(Settling{count, keysGiven_, std::nullopt, std::move(done), {}});
    settling_.push_back(settling);
    // The bridge's time-out starts once the page has taken the message; a page that hangs
    // never takes it.
    settling->bound = Glib::signal_timeout().connect(
        [weak = std::weak_ptr<PlanEditorPage*>(self_), settling] {
            finish(weak, settling);
            return false;
        },
        static_cast<unsigned>(bound.count()));
    bridge_->request(
        bound,
        [count, keys = keysGiven_](const std::string& id) {
            return PluginMessage("plan.settle", {{"request", id}, {"count", JSONValue(count)}, {"keys", JSONValue(keys)}});
        },
        [weak = std::weak_ptr<PlanEditorPage*>(self_), settling](const std::optional<PluginMessage>&) {
            finish(weak, settling);
        });
}

void PlanEditorPage::finish(const std::weak_ptr<PlanEditorPage*>& page, const std::shared_ptr<Settling>& settling) {
    auto run = std::exchange(settling->done, nullptr);
    if (!run) return;
    settling->bound.disconnect();
    if (auto held = page.lock()) (*held)->settling_.remove(settling);
    run(std::move(settling->edited));
}

PluginMessage PlanEditorPage::showMessage(const std::string& key, const std::string& text, bool markdown) {
    return PluginMessage("plan.show", {{"key", key}, {"text", text}, {"locked", false}, {"markdown", markdown}});
}

std::optional<std::string> PlanEditorPage::linkURL(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    GUri* uri = g_uri_parse(text->c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    g_uri_unref(uri);
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return MailLink::withoutAttachments(*text);
    return std::nullopt;
}

void PlanEditorPage::openWithDesktop(const std::string& url) {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lumbra
