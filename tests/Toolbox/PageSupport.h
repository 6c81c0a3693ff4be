#pragma once

// Web pages for the toolbox's tests: GTK on the test process's private display, a page
// shown in a window, and scripts run in it.

#include <gtkmm.h>  // before the X11 headers that WidgetSupport brings

#include "ChatScreen/WidgetSupport.h"

#include <webkit/webkit.h>

#include <optional>
#include <string>

namespace lumbra::test {

// What a script run in a page gave, as JSON text; absent when it threw or didn't finish in time.
struct ScriptResult {
    bool done = false;
    std::optional<std::string> json;

    using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);
    template <Finish finish>
    static void take(GObject* source, GAsyncResult* async, gpointer data) {
        auto* result = static_cast<ScriptResult*>(data);
        GError* error = nullptr;
        if (auto* value = finish(WEBKIT_WEB_VIEW(source), async, &error)) {
            char* json = jsc_value_to_json(value, 0);
            result->json = json ? json : "undefined";
            g_free(json);
            g_object_unref(value);
        }
        g_clear_error(&error);
        result->done = true;
    }
    std::optional<std::string> wait() {
        if (!runLoopUntil([&] { return done; })) return std::nullopt;
        return json;
    }
};

// Runs `script` in the page's main world; its last value.
inline std::optional<std::string> evaluate(WebKitWebView* page, const std::string& script) {
    ScriptResult result;
    webkit_web_view_evaluate_javascript(page, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        ScriptResult::take<webkit_web_view_evaluate_javascript_finish>, &result);
    return result.wait();
}

// Runs an async function body, which may `await`, in the page; what it returns.
inline std::optional<std::string> callAsync(WebKitWebView* page, const std::string& body) {
    ScriptResult result;
    webkit_web_view_call_async_javascript_function(
        page, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        ScriptResult::take<webkit_web_view_call_async_javascript_function_finish>, &result);
    return result.wait();
}

// A window that shows a page, so it lays out and draws as on screen.
class PageWindow {
public:
    explicit PageWindow(WebKitWebView* page, int width = 1000, int height = 700) {
        GtkSession::get();
        window_.set_default_size(width, height);
        window_.set_child(*Glib::wrap(GTK_WIDGET(page)));
        present(window_);
    }
    ~PageWindow() { window_.unset_child(); }

private:
    Gtk::Window window_;
};

}  // namespace lumbra::test
