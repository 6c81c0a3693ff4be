#pragma once

// Web pages for the toolbox's tests: GTK on the test process's private display, a page
// shown in a window, and scripts run in it.

#include <gtkmm.h>  // before the X11 headers that WidgetSupport brings

#include "ChatScreen/WidgetSupport.h"
#include "Pages/PageFrame.h"
#include "common/RingWatch.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The addresses pages have asked to go to, and downloads that have ended, seen from
// the signals' emission hooks: whatever a session's own handlers decide, they have
// decided by the time an entry is here. A test that checks a page stayed put waits for
// the page's request instead of a while.
class PageRequests {
public:
    PageRequests()
        : policy_(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW)),
          started_(g_signal_lookup("download-started", WEBKIT_TYPE_NETWORK_SESSION)),
          policyHook_(g_signal_add_emission_hook(policy_, 0, &PageRequests::asked, this, nullptr)),
          startedHook_(g_signal_add_emission_hook(started_, 0, &PageRequests::downloading, this, nullptr)) {}
    ~PageRequests() {
        g_signal_remove_emission_hook(policy_, policyHook_);
        g_signal_remove_emission_hook(started_, startedHook_);
        for (auto* download : downloads_) {
            g_signal_handlers_disconnect_by_data(download, this);
            g_object_unref(download);
        }
    }
    PageRequests(const PageRequests&) = delete;
    PageRequests& operator=(const PageRequests&) = delete;

    // Whether a page asked to navigate to `uri`.
    bool asked(const std::string& uri) const { return std::find(uris_.begin(), uris_.end(), uri) != uris_.end(); }
    // Downloads that have finished or failed (a cancelled one fails).
    int downloadsEnded() const { return ended_; }

private:
    static gboolean asked(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        auto* self = static_cast<PageRequests*>(data);
        if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
        auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
        auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
        auto* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr) self->uris_.emplace_back(uri);
        return TRUE;
    }
    static gboolean downloading(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        auto* self = static_cast<PageRequests*>(data);
        if (count < 2) return TRUE;
        auto* download = WEBKIT_DOWNLOAD(g_object_ref(g_value_get_object(&values[1])));
        self->downloads_.push_back(download);
        // "failed" comes before "finished" for a failed one: counted once, at the end.
        g_signal_connect_swapped(download, "finished", G_CALLBACK(+[](PageRequests* self) { ++self->ended_; }), self);
        return TRUE;
    }

    guint policy_, started_;
    gulong policyHook_, startedHook_;
    std::vector<std::string> uris_;
    std::vector<WebKitDownload*> downloads_;
    int ended_ = 0;
};

// Runs `script` in the page's main world, or in the named script world; its last value.
inline std::optional<std::string> evaluate(WebKitWebView* page, const std::string& script, const char* world = nullptr) {
    ScriptResult result;
    webkit_web_view_evaluate_javascript(page, script.c_str(), -1, world, nullptr, nullptr,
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

// Drives the real pointer over `page` through the display, as a person does; points are
// in the page's own coordinates (CSS pixels at zoom 1). One point is a click there; more
// press the button at the first, move through the rest and let go at the last. With
// `modifier` ("ctrl") held, one point turns the wheel up once there instead.
inline bool pointer(WebKitWebView* page, const std::vector<std::pair<double, double>>& points,
                    const std::string& modifier = {}) {
    auto* widget = GTK_WIDGET(page);
    auto* native = gtk_widget_get_native(widget);
    if (!native || points.empty()) return false;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    auto xid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
    auto move = [&](std::pair<double, double> at) -> std::vector<std::string> {
        graphene_point_t inPage{float(at.first), float(at.second)}, inNative;
        if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &inPage, &inNative)) return {};
        return {"mousemove", "--window", xid, std::to_string(int(inNative.x + dx)),
                std::to_string(int(inNative.y + dy))};
    };
    std::vector<std::string> arguments = move(points.front());
    if (arguments.empty()) return false;
    if (!modifier.empty()) {
        for (const auto& word : {"keydown", modifier.c_str(), "click", "4", "keyup", modifier.c_str()})
            arguments.emplace_back(word);
        return xdotool(arguments);
    }
    if (points.size() == 1) {
        arguments.insert(arguments.end(), {"click", "1"});
        return xdotool(arguments);
    }
    arguments.insert(arguments.end(), {"mousedown", "1"});
    for (std::size_t index = 1; index < points.size(); ++index) {
        auto next = move(points[index]);
        arguments.insert(arguments.end(), next.begin(), next.end());
    }
    arguments.insert(arguments.end(), {"mouseup", "1"});
    return xdotool(arguments);
}

// Presses Tab, as a person does, from where the keyboard is until `widget` has it: whether
// it got there within `most` presses. Each press waits until the keyboard has moved.
inline bool tabTo(Gtk::Widget& widget, int most = 12) {
    auto* root = widget.get_root();
    if (!root) return false;
    for (int press = 0; press < most && root->get_focus() != &widget; ++press) {
        auto* before = root->get_focus();
        if (!pressKeys("Tab") || !runLoopUntil([&] { return root->get_focus() != before; })) return false;
    }
    return root->get_focus() == &widget;
}

// The frame that holds `page` in the window's Tab order; null when none does.
inline PageFrame* pageFrame(WebKitWebView* page) {
    return dynamic_cast<PageFrame*>(Glib::wrap(GTK_WIDGET(page))->get_parent());
}

// Whether the frame that holds `page` draws its ring: the page has the keyboard and the
// window shows where it is. What the frame decides draws, not the screen's pixels, which
// a loaded machine may draw late; read it with a `RingWatch`, as the keyboard comes.
inline std::function<bool()> pageRing(WebKitWebView* page) {
    return [page] {
        auto* frame = pageFrame(page);
        return frame && frame->showsRing();
    };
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
