#pragma once

// Web pages for the toolbox's tests: GTK on the test process's private display, a page
// shown in a window, and scripts run in it.

#include <gtkmm.h>  // before the X11 headers that WidgetSupport brings

#include "ChatScreen/WidgetSupport.h"

#include <webkit/webkit.h>

#include <optional>
#include <string>

namespace lumbra::test {

// Runs `script` in the page's main world and waits for its result, as JSON text; absent
// when it threw or didn't finish in time.
inline std::optional<std::string> evaluate(WebKitWebView* page, const std::string& script) {
    struct Result {
        bool done = false;
        std::optional<std::string> json;
    } result;
    webkit_web_view_evaluate_javascript(
        page, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* result = static_cast<Result*>(data);
            GError* error = nullptr;
            if (auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error)) {
                char* json = jsc_value_to_json(value, 0);
                result->json = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            }
            g_clear_error(&error);
            result->done = true;
        },
        &result);
    if (!runLoopUntil([&] { return result.done; })) return std::nullopt;
    return result.json;
}

// Runs an async function body with `await` in the page and waits for what it returns,
// as JSON text.
inline std::optional<std::string> callAsync(WebKitWebView* page, const std::string& body) {
    struct Result {
        bool done = false;
        std::optional<std::string> json;
    } result;
    webkit_web_view_call_async_javascript_function(
        page, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* result = static_cast<Result*>(data);
            GError* error = nullptr;
            if (auto* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error)) {
                char* json = jsc_value_to_json(value, 0);
                result->json = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            } else if (error) {
                result->json = std::string("error: ") + error->message;
            }
            g_clear_error(&error);
            result->done = true;
        },
        &result);
    if (!runLoopUntil([&] { return result.done; })) return std::nullopt;
    return result.json;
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
