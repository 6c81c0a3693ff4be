/*
 * Carries JSON messages between a web page and the app. What the page posts comes in through a
 * script message handler and goes to the exchange, which calls back into the bridge; what the app
 * sends goes out as a call of a small script with the JSON as its argument. The handler, the added
 * scripts and the send script all use the same script world, since one in another world wouldn't
 * see the others' objects. The state sits in a shared `Core`, so that pending scripts and timers
 * can finish after the bridge has gone.
 */
#include "Pages/PluginBridge.h"

#include <glibmm/main.h>

#include "Pages/PluginExchange.h"
#include "Pages/WebKitLibrary.h"

namespace lumbra {

namespace {

// Run as a function body with `json` as a named argument, so the message's text never has to be
// quoted into the source. A page without the receiving object ignores it.
constexpr const char* sendScript = "if (window.corvaneBridge) corvaneBridge.receive(json); return null;";

}  // namespace

// What outlives the bridge while a request waits for its time-out or a script runs.
struct PluginBridge::Core {
    PluginExchange exchange;
    GWeakRef page;
    // Null once the bridge is destroyed; callbacks that hold only the `Core` test it before they
    // reach the bridge.
    PluginBridge* owner = nullptr;

    Core() { g_weak_ref_init(&page, nullptr); }
    ~Core() { g_weak_ref_clear(&page); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // `sent` is called even when nothing could go out: at once if the message has no JSON or the
    // page is gone, otherwise when the script has ended, well or not. `request` relies on this to
    // start its time-out.
    void send(const PluginMessage& message, std::function<void()> sent) {
        auto json = message.json();
        auto* view = json ? asWebView(g_weak_ref_get(&page)) : nullptr;
        if (!view) {
            if (sent) sent();
            return;
        }
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "json", g_variant_new_string(json->c_str()));
        // The C callback takes one plain pointer, so the function moves to the heap; the callback
        // takes it back and frees it.
        auto* done = new std::function<void()>(std::move(sent));
        webkit().webkit_web_view_call_async_javascript_function(
            view, sendScript, -1, g_variant_builder_end(&arguments), world, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
                // The result and any error (a script exception, a page still loading) are dropped.
                GError* error = nullptr;
                if (auto* value = webkit().webkit_web_view_call_async_javascript_function_finish(asWebView(source), result,
                                                                                        &error))
                    g_object_unref(value);
                g_clear_error(&error);
                if (*done) (*done)();
            },
            done);
        g_object_unref(view);
    }
};

PluginBridge::PluginBridge(WebKitUserContentManager* contents) : core_(std::make_shared<Core>()), contents_(contents) {
    core_->owner = this;
    core_->exchange.onReady = [this](std::int64_t count) { readyCount.set(count); };
    // A plain pointer, because the exchange that keeps this callback is part of the `Core`: a
    // shared one would make the `Core` own itself and never be freed.
    core_->exchange.onMessage = [core = core_.get()](const PluginMessage& message) {
        if (core->owner && core->owner->onMessage) core->owner->onMessage(message);
    };
    g_object_ref(contents_);
    webkit().webkit_user_content_manager_register_script_message_handler(contents_, std::string(PluginMessage::handlerName).c_str(),
                                                                world);
    std::string signal = "script-message-received::" + std::string(PluginMessage::handlerName);
    handler_ = g_signal_connect_data(
        contents_, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
            auto core = static_cast<std::weak_ptr<Core>*>(data)->lock();
            // The page posts JSON text; an object body is not a message.
            if (!core || !core->owner || !webkit().jsc_value_is_string(value)) return;
            char* text = webkit().jsc_value_to_string(value);
            core->owner->receive(text ? text : "");
            g_free(text);
        }),
        new std::weak_ptr<Core>(core_),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Core>*>(data); }, GConnectFlags(0));
}

// The handler goes before the reference to `contents_` does, while the object surely exists.
// Time-outs still pending keep the `Core` and expire their requests later.
PluginBridge::~PluginBridge() {
    core_->owner = nullptr;
    g_signal_handler_disconnect(contents_, handler_);
    g_object_unref(contents_);
}

void PluginBridge::addScript(const std::string& source, std::string_view scheme) {
    std::string pattern = std::string(scheme) + "://*/*";
    const char* allowed[] = {pattern.c_str(), nullptr};
    auto* script = webkit().webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, world, allowed, nullptr);
    webkit().webkit_user_content_manager_add_script(contents_, script);
    webkit().webkit_user_script_unref(script);
}

// Held weakly, so the bridge never keeps a page alive.
void PluginBridge::setPage(WebKitWebView* page) { g_weak_ref_set(&core_->page, page); }

WebKitWebView* PluginBridge::page() const {
    auto* view = g_weak_ref_get(&core_->page);
    if (view) g_object_unref(view);  // still owned by its widget tree or session
    return asWebView(view);
}

void PluginBridge::receive(std::string_view body) { core_->exchange.receive(body); }

void PluginBridge::send(const PluginMessage& message, std::function<void()> sent) {
    core_->send(message, std::move(sent));
}

void PluginBridge::request(std::chrono::milliseconds timeout,
                           const std::function<PluginMessage(const std::string& id)>& build, Answer answer) {
    // The exchange has the answer before the message leaves, so a quick reply can't come too early
    // for it. With a time-out of 5000 ms and a script that ends after 300 ms, the request expires
    // about 5300 ms after this call.
    auto [id, message] = core_->exchange.request(build, std::move(answer));
    // The time-out counts from the moment the page has run the send script.
    core_->send(message, [core = core_, id = id, timeout] {
        Glib::signal_timeout().connect_once([core, id] { core->exchange.expire(id); },
                                            static_cast<unsigned>(timeout.count()));
    });
}

}  // namespace lumbra
