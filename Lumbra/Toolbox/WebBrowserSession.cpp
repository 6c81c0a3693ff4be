#include "Toolbox/WebBrowserSession.h"

#include <glibmm/main.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "Pages/FileSchemeHandler.h"
#include "Pages/FilePages.h"
#include "Pages/WebKitLibrary.h"
#include "Support/Characters.h"
#include "Support/FileAddress.h"
#include "Support/GLibPointer.h"
#include "Support/Paths.h"
#include "Support/ResourceFolder.h"

namespace lumbra {

namespace {

constexpr const char* defaultSearchHost = "www.google.com";
// The world the session's own scripts run in (the picker, reading the title), apart
// from the page's own scripts.
constexpr const char* inspectWorld = "lumbra-inspect";
constexpr double fallbackWidth = 1280, fallbackHeight = 800;
// A page may claim any inner size; a picture larger than this is no visible page.
constexpr double largestEdge = 100000;

std::optional<int> portShorthand(std::string_view text) {
    while (text.starts_with(':')) text.remove_prefix(1);
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<int>(value);
}

bool hasKeptScheme(const std::string& text) {
    auto scheme = owned(g_uri_parse_scheme(text.c_str()));
    if (!scheme || !g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    auto lower = characters::lowercased(scheme.get());
    return lower == "http" || lower == "https" || lower == "file" || lower == "about";
}

// The first non-empty piece of `text` cut at `separator`.
std::string_view firstPiece(std::string_view text, char separator) {
    while (!text.empty()) {
        auto end = text.find(separator);
        auto piece = text.substr(0, end);
        if (!piece.empty()) return piece;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

// Whether loading `target` over `current` is an in-page navigation: only the fragment
// differs, and the target has one.
bool isInPage(const std::optional<std::string>& current, const std::string& target) {
    if (!current || target.find('#') == std::string::npos) return false;
    return FilePages::documentOf(*current) == FilePages::documentOf(target);
}

// Whether a load's failure is no failure to tell: the load was stopped or replaced. A load
// the page's own navigation replaced before it showed is interrupted, as WebKit has it,
// which WebKit counts as cancelled too.
bool isCancelled(const GError* error) {
    return g_error_matches(error, webkit().webkit_network_error_quark(), WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, webkit().webkit_policy_error_quark(), WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

// Answers the page's `matchMedia` queries of "prefers-color-scheme" with the appearance
// the pane shows the page in, and fires their change events when it changes. WebKit
// takes the preference from the display's settings, the same for every page, so the
// page's own scripts are told in their world, from the start of each document. The app
// switches it later through the function under the symbol.
constexpr const char* colorSchemeShim = R"js((() => {
  const key = Symbol.for("lumbra.colorScheme");
  if (window[key]) return;
  const nativeMatch = window.matchMedia.bind(window);
  const feature = /\(\s*prefers-color-scheme\s*:\s*(light|dark)\s*\)/gi;
  let scheme = "@SCHEME@";
  // The query with each colour-scheme feature replaced by one that always or never holds.
  const rewrite = (query) => query.replace(feature, (_, wanted) =>
    wanted.toLowerCase() === scheme ? "(min-width: 0px)" : "(not (min-width: 0px))");
  const listening = new Set();
  class List extends EventTarget {
    #query; #native = null; #scheme = null; #onchange = null;
    #forward = () => this.#fire();
    constructor(query) { super(); this.#query = String(query); this.#attach(); }
    #attach() {
      this.#native?.removeEventListener("change", this.#forward);
      this.#scheme = scheme;
      this.#native = nativeMatch(rewrite(this.#query));
      this.#native.addEventListener("change", this.#forward);
    }
    #fire() { this.dispatchEvent(new MediaQueryListEvent("change", { media: this.media, matches: this.matches })); }
    follow() {
      const was = this.#native.matches;
      this.#attach();
      if (this.#native.matches !== was) this.#fire();
    }
    get matches() {
      if (this.#scheme !== scheme) this.#attach();
      return this.#native.matches;
    }
    get media() { return nativeMatch(this.#query).media; }
    get onchange() { return this.#onchange; }
    set onchange(handler) {
      if (this.#onchange) this.removeEventListener("change", this.#onchange);
      this.#onchange = typeof handler === "function" ? handler : null;
      if (this.#onchange) this.addEventListener("change", this.#onchange);
    }
    addEventListener(type, listener, options) {
      listening.add(this);
      super.addEventListener(type, listener, options);
    }
    addListener(listener) { this.addEventListener("change", listener); }
    removeListener(listener) { this.removeEventListener("change", listener); }
  }
  Object.setPrototypeOf(List.prototype, MediaQueryList.prototype);
  const matchMedia = function matchMedia(query) {
    feature.lastIndex = 0;
    return feature.test(String(query)) ? new List(query) : nativeMatch(query);
  };
  Object.defineProperty(window, "matchMedia", { value: matchMedia, writable: true, configurable: true });
  Object.defineProperty(window, key, { value: (next) => {
    if (next !== "light" && next !== "dark") return;
    scheme = next;
    listening.forEach((list) => list.follow());
    for (let i = 0; i < window.frames.length; i++) {
      try { window.frames[i][key]?.(next); } catch (error) {}
    }
  } });
})();)js";

// The picker's two scripts, read once; the app can't pick without them.
struct InspectScripts {
    std::string pick;
    std::string framework;
};

const InspectScripts& inspectScripts() {
    static const InspectScripts scripts = [] {
        auto folder = ResourceFolder::first(ResourceFolder::candidates("Lumbra"));
        std::optional<std::string> pick, framework;
        if (folder) {
            pick = readFile(*folder / WebBrowserSession::inspectFolder / "pick.js");
            framework = readFile(*folder / WebBrowserSession::inspectFolder / "framework.js");
        }
        if (!pick || !framework || !characters::isUTF8(*pick) || !characters::isUTF8(*framework)) {
            std::fputs("inspect/ is missing from the bundle\n", stderr);
            std::abort();
        }
        return InspectScripts{std::move(*pick), std::move(*framework)};
    }();
    return scripts;
}

WebBrowserSession::ScriptValue readValue(JSCValue* value) {
    if (!value || webkit().jsc_value_is_undefined(value) || webkit().jsc_value_is_null(value)) return {};
    if (webkit().jsc_value_is_string(value)) return {JSONValue(std::string(owned(webkit().jsc_value_to_string(value)).get())), ""};
    if (auto json = owned(webkit().jsc_value_to_json(value, 0)))
        if (auto parsed = JSONValue::parse(json.get())) return {std::move(parsed), ""};
    auto text = owned(webkit().jsc_value_to_string(value));
    return {std::nullopt, text ? text.get() : ""};
}

// A script call's completion: the session it belongs to, held weakly, and the number
// under which the session keeps what to do.
struct ScriptCall {
    std::weak_ptr<bool> alive;
    WebBrowserSession* session;
    std::uint64_t number;
};

struct SnapshotCall {
    std::weak_ptr<bool> alive;
    WebBrowserSession::Rect rect;
    double viewWidth;
    std::function<void(std::optional<Bytes>, std::string)> done;
};

Bytes bytesOf(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    return Bytes(data, data + size);
}

// The PNG of `rect` (page points) of a snapshot of a view `viewWidth` points wide.
std::optional<Bytes> cropToPNG(GdkTexture* texture, const WebBrowserSession::Rect& rect, double viewWidth,
                               std::string& error) {
    int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    double scale = viewWidth > 0 ? width / viewWidth : 1;
    int left = std::clamp(static_cast<int>(std::floor(rect.x * scale)), 0, width);
    int top = std::clamp(static_cast<int>(std::floor(rect.y * scale)), 0, height);
    int right = std::clamp(static_cast<int>(std::ceil((rect.x + rect.width) * scale)), 0, width);
    int bottom = std::clamp(static_cast<int>(std::ceil((rect.y + rect.height) * scale)), 0, height);
    if (right <= left || bottom <= top) {
        error = "the rectangle is outside the visible page";
        return std::nullopt;
    }
    GdkTexture* part = texture;
    std::unique_ptr<GdkTexture, decltype(&g_object_unref)> cropped(nullptr, g_object_unref);
    if (left != 0 || top != 0 || right != width || bottom != height) {
        // The whole picture as 32-bit pixels, then a window onto the rectangle's rows.
        auto stride = static_cast<gsize>(width) * 4;
        auto* pixels = static_cast<guchar*>(g_malloc(stride * static_cast<gsize>(height)));
        gdk_texture_download(texture, pixels, stride);
        auto offset = static_cast<gsize>(top) * stride + static_cast<gsize>(left) * 4;
        auto length = static_cast<gsize>(bottom - top - 1) * stride + static_cast<gsize>(right - left) * 4;
        GBytes* all = g_bytes_new_take(pixels, stride * static_cast<gsize>(height));
        GBytes* window = g_bytes_new_from_bytes(all, offset, length);
        g_bytes_unref(all);
        cropped.reset(gdk_memory_texture_new(right - left, bottom - top, GDK_MEMORY_DEFAULT, window, stride));
        g_bytes_unref(window);
        part = cropped.get();
    }
    GBytes* png = gdk_texture_save_to_png_bytes(part);
    Bytes out = bytesOf(png);
    g_bytes_unref(png);
    return out;
}

}  // namespace

WebBrowserSession::WebBrowserSession(Project project) : WebBrowserSession(std::move(project), Waits{}) {}

WebBrowserSession::WebBrowserSession(Project project, Waits waits) : project_(std::move(project)), waits_(waits) {
    // The default network session keeps cookies and site data on disk, shared with the
    // app's other pages that use it.
    page_ = asWebView(g_object_ref_sink(webkit().webkit_web_view_new()));
    webkit().webkit_settings_set_enable_developer_extras(webkit().webkit_web_view_get_settings(page_), TRUE);
    // A page's link to a file goes where the same address typed goes, and is answered alike.
    files_ = std::make_unique<FilePages>(page_, project_, [this](const std::string& address) { goTo(address); });
    dialogs_ = std::make_unique<PageDialogs>(page_, [this] { return !files_->showsOutside(); });
    auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<WebBrowserSession*>(self)->pageChanged.emit(); };
    for (const char* property : {"notify::uri", "notify::title", "notify::is-loading"})
        g_signal_connect(page_, property, G_CALLBACK(changed), this);
    g_signal_connect(page_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         auto* session = static_cast<WebBrowserSession*>(self);
                         if (event == WEBKIT_LOAD_STARTED) session->started_ = true;
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             session->committed_ = true;
                             session->leftDocument();
                         }
                         if (event == WEBKIT_LOAD_FINISHED) session->loadFinished_ = true;
                     }),
                     this);
    // A page that can't be had is told as such; a load stopped or replaced is not a failure,
    // nor is the end of the page's own navigation that the session's load overtook.
    g_signal_connect(page_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) -> gboolean {
                         auto* session = static_cast<WebBrowserSession*>(self);
                         if (session->started_ && !isCancelled(error)) session->loadError_ = error->message;
                         return FALSE;
                     }),
                     this);
    // The page that says why a load failed shows the reason as text: WebKit's own puts it
    // in the page as markup, and a file's name in it (a folder called "<img onerror=…>")
    // would run as script on the file's host. Connected after every other handler of the
    // page's failures, which all still see it.
    g_signal_connect(page_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) -> gboolean {
                         if (isCancelled(error)) return FALSE;
                         auto message = owned(g_markup_escape_text(error->message, -1));
                         auto page = std::string("<html><body>") + message.get() + "</body></html>";
                         webkit().webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
                         return TRUE;
                     }),
                     nullptr);
    // A page whose process has ended (a crash, or a page ended for looping dialogs) has
    // done all the loading it will.
    g_signal_connect(page_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                         static_cast<WebBrowserSession*>(self)->loadFinished_ = true;
                     }),
                     this);
    // A page's own print request does nothing: the print dialog would hold the page, and
    // with it the assistant's calls, for as long as it was up.
    g_signal_connect(page_, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean {
                         return TRUE;
                     }),
                     nullptr);
    // The size the page had on screen is the size it keeps off it.
    g_signal_connect(page_, "unmap", G_CALLBACK(+[](GtkWidget* page, gpointer self) {
                         auto* session = static_cast<WebBrowserSession*>(self);
                         if (gtk_widget_get_root(page) == GTK_ROOT(session->offscreenHost_)) return;
                         session->lastWidth_ = gtk_widget_get_width(page);
                         session->lastHeight_ = gtk_widget_get_height(page);
                     }),
                     this);
    // Downloads start in the page's network session, shared with the app's other pages:
    // only this page's are refused here.
    g_signal_connect(webkit().webkit_web_view_get_network_session(page_), "download-started",
                     G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
                         auto* session = static_cast<WebBrowserSession*>(self);
                         if (webkit().webkit_download_get_web_view(download) != session->page_) return;
                         webkit().webkit_download_cancel(download);
                         session->downloadRefused.emit(noDownloads);
                     }),
                     this);
    g_signal_connect(webkit().webkit_web_view_get_back_forward_list(page_), "changed",
                     G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self) {
                         static_cast<WebBrowserSession*>(self)->pageChanged.emit();
                     }),
                     this);
}

WebBrowserSession::~WebBrowserSession() {
    dialogs_.reset();
    files_.reset();
    requestTimer_.disconnect();
    routeWait_.disconnect();
    g_signal_handlers_disconnect_by_data(webkit().webkit_web_view_get_back_forward_list(page_), this);
    g_signal_handlers_disconnect_by_data(webkit().webkit_web_view_get_network_session(page_), this);
    g_signal_handlers_disconnect_by_data(page_, this);
    webkit().webkit_web_view_stop_loading(page_);
    if (offscreenHost_) {
        gtk_window_set_child(GTK_WINDOW(offscreenHost_), nullptr);
        gtk_window_destroy(GTK_WINDOW(offscreenHost_));
    }
    if (schemeScript_) webkit().webkit_user_script_unref(schemeScript_);
    g_object_unref(page_);
}

GtkWidget* WebBrowserSession::pageWidget() {
    if (offscreenHost_ && gtk_window_get_child(GTK_WINDOW(offscreenHost_)))
        gtk_window_set_child(GTK_WINDOW(offscreenHost_), nullptr);
    return GTK_WIDGET(page_);
}

void WebBrowserSession::layOutOffscreen() {
    auto* widget = GTK_WIDGET(page_);
    if (gtk_widget_get_parent(widget) && gtk_widget_get_root(widget) != GTK_ROOT(offscreenHost_)) return;
    if (!offscreenHost_) offscreenHost_ = gtk_window_new();
    if (!gtk_window_get_child(GTK_WINDOW(offscreenHost_))) gtk_window_set_child(GTK_WINDOW(offscreenHost_), widget);
    int width = lastWidth_ > 0 ? lastWidth_ : static_cast<int>(fallbackWidth);
    int height = lastHeight_ > 0 ? lastHeight_ : static_cast<int>(fallbackHeight);
    gtk_window_set_default_size(GTK_WINDOW(offscreenHost_), width, height);
    gtk_widget_realize(offscreenHost_);
    // The host is never mapped, so nothing lays it out: the page is given its size here.
    int minimum = 0, natural = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, width, &minimum, &natural, nullptr, nullptr);
    GtkAllocation allocation{0, 0, width, height};
    gtk_widget_size_allocate(widget, &allocation, -1);
}

std::optional<std::string> WebBrowserSession::url() const {
    const char* uri = webkit().webkit_web_view_get_uri(page_);
    if (!uri || !*uri) return std::nullopt;
    return FileSchemeHandler::shown(uri);
}

std::optional<std::string> WebBrowserSession::address() const {
    if (routing_) return routedAddress_;
    return url();
}

std::string WebBrowserSession::title() const {
    const char* title = webkit().webkit_web_view_get_title(page_);
    return title ? title : "";
}

bool WebBrowserSession::isLoading() const { return routing_ || webkit().webkit_web_view_is_loading(page_); }
bool WebBrowserSession::canGoBack() const { return webkit().webkit_web_view_can_go_back(page_); }
bool WebBrowserSession::canGoForward() const { return webkit().webkit_web_view_can_go_forward(page_); }
void WebBrowserSession::navigate(const std::function<void()>& step) {
    leaveRoute();
    dialogs_->leave(step);
    step();
}

void WebBrowserSession::leaveRoute(bool routed) {
    if (!routing_) return;
    if (!routed) files_->dropRoute();
    routing_.reset();
    routeWait_.disconnect();
    folderStalled.set(false);
    pageChanged.emit();
}

std::string WebBrowserSession::stalledText() const {
    return (routing_ ? routing_->string() : std::string("The folder")) + " isn't answering. The page shows here once it does.";
}

void WebBrowserSession::goBack() {
    navigate([this] { webkit().webkit_web_view_go_back(page_); });
}

void WebBrowserSession::goForward() {
    navigate([this] { webkit().webkit_web_view_go_forward(page_); });
}

void WebBrowserSession::stopLoading() {
    leaveRoute();
    webkit().webkit_web_view_stop_loading(page_);
}

void WebBrowserSession::reload() {
    navigate([this] { webkit().webkit_web_view_reload(page_); });
}

std::string WebBrowserSession::searchHost() {
    const char* setting = std::getenv("LUMBRA_SEARCH_HOST");
    if (setting && isHostName(setting)) return setting;
    return defaultSearchHost;
}

std::optional<std::string> WebBrowserSession::url(std::string_view text) { return url(text, searchHost()); }

std::optional<std::string> WebBrowserSession::url(std::string_view text, std::string_view searchHost) {
    std::string trimmed(characters::trimWhitespace(text));
    if (trimmed.empty()) return std::nullopt;
    // A file page's own address, as its scripts read it, stands for the file it shows.
    if (FileAddress::isServed(trimmed)) return FileAddress::fromServed(trimmed);
    if (auto port = portShorthand(trimmed)) return "http://localhost:" + std::to_string(*port);
    if (hasKeptScheme(trimmed)) return trimmed;
    bool noDot = trimmed.find('.') == std::string::npos;
    if (trimmed.find(' ') != std::string::npos || (noDot && !trimmed.starts_with("localhost"))) {
        // Query text as RFC 3986 has it, "+" included; "&", "=" and "#" are escaped so
        // the whole text stays one query item.
        auto query = owned(g_uri_escape_string(trimmed.c_str(), "!$'()*+,;:@/?", FALSE));
        return "https://" + std::string(searchHost) + "/search?q=" + query.get();
    }
    auto host = firstPiece(firstPiece(trimmed, '/'), ':');
    auto address = (PickedElement::isDevelopmentHost(host) ? "http://" : "https://") + trimmed;
    if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    return address;
}

void WebBrowserSession::load(const std::string& url, FilePages::Opener opener) {
    auto navigation = ++navigation_;
    loadFinished_ = false;
    committed_ = false;
    started_ = false;
    loadError_.reset();
    const char* scheme = g_uri_peek_scheme(url.c_str());  // interned: not to be freed
    if (!scheme || std::string_view(scheme) != "file") {
        webkit().webkit_web_view_load_uri(page_, url.c_str());
    } else if (auto folder = files_->route(url, opener, [this](const std::string& served) {
                   webkit().webkit_web_view_load_uri(page_, served.c_str());
                   leaveRoute(true);
               })) {
        // A file page waits for its folder, which may take long; the page says so then.
        routing_ = std::move(folder);
        routedAddress_ = url;
        routeWait_ = Glib::signal_timeout().connect(
            [this] {
                folderStalled.set(true);
                return false;
            },
            static_cast<unsigned>(waits_.folderPatience.count()));
        pageChanged.emit();
    } else {
        loadError_ = "It isn't a file on this computer.";
        loadFinished_ = true;
        committed_ = true;
        return;
    }
    // WebKit has no time-out of its own for a request: a navigation still loading after
    // the wait is stopped, unless a newer one replaced it.
    requestTimer_.disconnect();
    requestTimer_ = Glib::signal_timeout().connect(
        [this, navigation] {
            if (navigation == navigation_ && isLoading()) stopLoading();
            return false;
        },
        static_cast<unsigned>(waits_.request.count()));
}

bool WebBrowserSession::go(std::string_view text) {
    auto address = url(text);
    if (!address) return false;
    goTo(*address);
    return true;
}

void WebBrowserSession::goTo(const std::string& address) {
    navigate([this, address] { load(address, FilePages::Opener::person); });
}

WebBrowserSession::Reply WebBrowserSession::guarded(Reply reply) const {
    // The page the person opened from outside the project is no page of the assistant's,
    // also when a script or history brought it back while the call ran.
    return [this, alive = std::weak_ptr<bool>(alive_), reply = std::move(reply)](BrowserResult result) {
        if (!alive.expired() && files_->showsOutside()) result = BrowserResult{std::nullopt, std::nullopt, outsidePage};
        reply(std::move(result));
    };
}

void WebBrowserSession::open(const std::string& address, Reply given) {
    auto reply = dialogs_->track(guarded(std::move(given)));
    auto target = url(address);
    if (!target) return reply(BrowserResult{std::nullopt, std::nullopt, address + " isn't an address."});
    bool inPage = isInPage(url(), *target);
    navigate([this, to = *target] { load(to, FilePages::Opener::assistant); });
    auto deadline = g_get_monotonic_time() + std::chrono::microseconds(waits_.limit).count();
    std::weak_ptr<bool> alive = alive_;
    Glib::signal_timeout().connect_once(
        [this, alive, deadline, inPage, requested = *target, reply = std::move(reply)]() mutable {
            if (alive.expired()) return reply(BrowserResult{std::nullopt, std::nullopt, unavailable});
            waitForLoad(deadline, std::move(requested), inPage, std::move(reply));
        },
        static_cast<unsigned>(waits_.firstLook.count()));
}

void WebBrowserSession::waitForLoad(std::int64_t deadline, std::string requested, bool inPage, Reply reply) {
    // An in-page navigation never reports a finished load: it is done once the page is
    // at the address asked for.
    bool done = !isLoading() && (loadFinished_ || (inPage && url() == requested));
    if (done && loadError_)
        return reply(BrowserResult{std::nullopt, std::nullopt, "Couldn't load " + requested + ": " + *loadError_});
    if (done) return answerLoaded(deadline, requested, reply);
    if (g_get_monotonic_time() >= deadline) return answer(committed_ || inPage ? title() : std::string(), requested, reply);
    std::weak_ptr<bool> alive = alive_;
    Glib::signal_timeout().connect_once(
        [this, alive, deadline, inPage, requested = std::move(requested), reply = std::move(reply)]() mutable {
            if (alive.expired()) return reply(BrowserResult{std::nullopt, std::nullopt, unavailable});
            waitForLoad(deadline, std::move(requested), inPage, std::move(reply));
        },
        static_cast<unsigned>(waits_.interval.count()));
}

void WebBrowserSession::answerLoaded(std::int64_t deadline, const std::string& requested, const Reply& reply) {
    // WebKit may tell the title only after the load has finished; the document knows it
    // by then. A page too busy to answer gets the title shown when the wait is over.
    auto answered = std::make_shared<bool>(false);
    auto once = [this, answered, requested, reply](const std::string& shown) {
        if (*answered) return;
        *answered = true;
        answer(shown, requested, reply);
    };
    run("return document.title;", inspectWorld, [this, once](ScriptValue value, auto) {
        const auto* text = value.json ? value.json->stringIf() : nullptr;
        once(text && !text->empty() ? *text : title());
    });
    auto left = std::max<std::int64_t>((deadline - g_get_monotonic_time()) / 1000, waits_.interval.count());
    std::weak_ptr<bool> alive = alive_;
    Glib::signal_timeout().connect_once(
        [this, alive, answered, once, reply] {
            if (*answered) return;
            if (alive.expired()) {
                *answered = true;
                return reply(BrowserResult{std::nullopt, std::nullopt, unavailable});
            }
            once(title());
        },
        static_cast<unsigned>(left));
}

void WebBrowserSession::answer(const std::string& shown, const std::string& requested, const Reply& reply) {
    reply(BrowserResult{(shown.empty() ? "(no title)" : shown) + " at " + url().value_or(requested), std::nullopt,
                        std::nullopt});
}

void WebBrowserSession::run(const std::string& body, const char* world, ScriptDone done) {
    auto number = ++scripts_;
    running_.emplace(number, std::move(done));
    auto* call = new ScriptCall{alive_, this, number};
    webkit().webkit_web_view_call_async_javascript_function(
        page_, body.c_str(), static_cast<gssize>(body.size()), nullptr, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit().webkit_web_view_call_async_javascript_function_finish(asWebView(source), result, &error);
            std::unique_ptr<JSCValue, decltype(&g_object_unref)> held(value, g_object_unref);
            std::unique_ptr<GError, decltype(&g_error_free)> failure(error, g_error_free);
            if (call->alive.expired()) return;
            // A call answered when its page went elsewhere is done with.
            auto running = call->session->running_.extract(call->number);
            if (running.empty()) return;
            if (failure) return running.mapped()({}, std::string(failure->message));
            running.mapped()(readValue(value), std::nullopt);
        },
        call);
}

void WebBrowserSession::leftDocument() {
    // WebKit answers a call whose document is gone only once its promise is collected,
    // and never while the document is kept for going back: the calls end with their page.
    auto ended = std::exchange(running_, {});
    for (auto& [number, done] : ended) done({}, std::string(pageLeft));
}

void WebBrowserSession::picture(Rect rect, PictureDone done) {
    auto* call = new SnapshotCall{alive_, rect, static_cast<double>(gtk_widget_get_width(GTK_WIDGET(page_))),
                                  std::move(done)};
    webkit().webkit_web_view_get_snapshot(
        page_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
            GError* error = nullptr;
            GdkTexture* texture = webkit().webkit_web_view_get_snapshot_finish(asWebView(source), result, &error);
            std::unique_ptr<GdkTexture, decltype(&g_object_unref)> held(texture, g_object_unref);
            if (call->alive.expired()) {
                if (error) g_error_free(error);
                return;
            }
            if (error || !texture) {
                std::string message = error ? error->message : "no picture";
                if (error) g_error_free(error);
                return call->done(std::nullopt, message);
            }
            std::string failure;
            auto png = cropToPNG(texture, call->rect, call->viewWidth, failure);
            call->done(std::move(png), failure);
        },
        call);
}

void WebBrowserSession::screenshot(Reply given) {
    if (files_->showsOutside()) return given(BrowserResult{std::nullopt, std::nullopt, outsidePage});
    auto reply = dialogs_->track(guarded(std::move(given)));
    if (!url()) return reply(BrowserResult{std::nullopt, std::nullopt, noPage});
    layOutOffscreen();
    pictureShown(std::move(reply));
}

void WebBrowserSession::pictureShown(Reply reply) {
    run("return [innerWidth, innerHeight];", nullptr, [this, reply](ScriptValue size, std::optional<std::string> error) {
        // The size is the page's that is pictured: one that went elsewhere meanwhile is asked again.
        if (error == pageLeft) return pictureShown(reply);
        double width = fallbackWidth, height = fallbackHeight;
        const auto* edges = size.json ? size.json->array() : nullptr;
        bool numbers = edges && std::all_of(edges->begin(), edges->end(), [](const JSONValue& edge) {
            auto number = edge.number();
            return number && std::isfinite(*number) && *number >= 1 && *number <= largestEdge;
        });
        if (numbers && !edges->empty()) {
            width = *edges->front().number();
            height = *edges->back().number();
        }
        picture({0, 0, width, height}, [this, width, height, reply](std::optional<Bytes> png, std::string error) {
            if (!png) return reply(BrowserResult{std::nullopt, std::nullopt, "Couldn't take a picture: " + error});
            auto text = url().value_or("") + " at " + std::to_string(static_cast<long long>(width)) + "\u00D7" +
                        std::to_string(static_cast<long long>(height));
            reply(BrowserResult{text, std::move(png), std::nullopt});
        });
    });
}

std::string WebBrowserSession::resultText(const std::optional<JSONValue>& value) {
    if (!value) return "null";
    if (const auto* text = value->stringIf()) return *text;
    try {
        return value->compact(true);
    } catch (const std::exception&) {
        return value->line();
    }
}

void WebBrowserSession::eval(const std::string& script, Reply given) {
    // Asked before the call is tracked, so that a question the person's page waits on
    // stays the person's.
    if (files_->showsOutside()) return given(BrowserResult{std::nullopt, std::nullopt, outsidePage});
    auto reply = dialogs_->track(guarded(std::move(given)));
    if (!url()) return reply(BrowserResult{std::nullopt, std::nullopt, noPage});
    run(script, nullptr, [reply = std::move(reply)](ScriptValue value, std::optional<std::string> error) {
        if (error) return reply(BrowserResult{std::nullopt, std::nullopt, "The script failed: " + *error});
        auto text = value.json || value.description.empty() ? resultText(value.json) : value.description;
        reply(BrowserResult{std::move(text), std::nullopt, std::nullopt});
    });
}

void WebBrowserSession::showIn(ColorScheme appearance) {
    if (shownScheme_ == appearance) return;
    shownScheme_ = appearance;
    auto* content = webkit().webkit_web_view_get_user_content_manager(page_);
    webkit().webkit_user_content_manager_remove_all_style_sheets(content);
    const char* rule = appearance == ColorScheme::dark ? ":root { color-scheme: dark; }" : ":root { color-scheme: light; }";
    auto* sheet = webkit().webkit_user_style_sheet_new(rule, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER,
                                              nullptr, nullptr);
    webkit().webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit().webkit_user_style_sheet_unref(sheet);

    // Documents loaded from now on start with the scheme; the one shown switches to it.
    std::string name = appearance == ColorScheme::dark ? "dark" : "light";
    std::string source = colorSchemeShim;
    source.replace(source.find("@SCHEME@"), 8, name);
    if (schemeScript_) {
        webkit().webkit_user_content_manager_remove_script(content, schemeScript_);
        webkit().webkit_user_script_unref(schemeScript_);
    }
    schemeScript_ = webkit().webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit().webkit_user_content_manager_add_script(content, schemeScript_);
    if (!url()) return;
    // A document loaded before the first scheme gets it now.
    source += "\nwindow[Symbol.for(\"lumbra.colorScheme\")](\"" + name + "\"); null";
    webkit().webkit_web_view_evaluate_javascript(page_, source.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::optional<WebBrowserSession::Rect> WebBrowserSession::cropRect(const JSONValue& answer) {
    double values[6];
    const char* keys[6] = {"x", "y", "width", "height", "viewWidth", "viewHeight"};
    for (int i = 0; i < 6; ++i) {
        auto number = answer[keys[i]].number();
        if (!answer.object() || !number || !std::isfinite(*number)) return std::nullopt;
        values[i] = *number;
    }
    double left = std::max(values[0], 0.0), top = std::max(values[1], 0.0);
    double right = std::min(values[0] + values[2], values[4]), bottom = std::min(values[1] + values[3], values[5]);
    if (right - left < 1 || bottom - top < 1) return std::nullopt;
    left = std::floor(left);
    top = std::floor(top);
    return Rect{left, top, std::ceil(right) - left, std::ceil(bottom) - top};
}

void WebBrowserSession::Pick::cancel() {
    if (finished_ || cancelled_) return;
    cancelled_ = true;
    // The page hears of it after the main loop's current work, as a task of its own.
    Glib::signal_idle().connect_once([alive = session_, owner = owner_] {
        if (!alive.expired()) owner->cancelPick();
    });
}

void WebBrowserSession::cancelPick() {
    run("window.__corvaneInspect?.cancel(); return null;", inspectWorld, [](ScriptValue, auto) {});
}

std::shared_ptr<WebBrowserSession::Pick> WebBrowserSession::pick(PickHandler handler) {
    if (!isInspecting.get()) return nullptr;
    const auto& scripts = inspectScripts();
    auto pick = std::make_shared<Pick>();
    pick->session_ = alive_;
    pick->owner_ = this;
    auto body = scripts.pick +
                "\nreturn await window.__corvaneInspect.pick({ ink: \"#F0B341\", wash: \"rgba(240,179,65,0.12)\", "
                "onInk: \"#16181B\" });";
    run(body, inspectWorld, [this, pick, handler = std::move(handler)](ScriptValue answer, auto) {
        if (pick->cancelled_) return;
        if (!answer.json) {
            pick->finished_ = true;
            isInspecting.set(false);
            return;
        }
        finishPick(pick, handler, *answer.json);
    });
    return pick;
}

void WebBrowserSession::finishPick(const std::shared_ptr<Pick>& pick, const PickHandler& handler,
                                   const JSONValue& answer) {
    auto probe = inspectScripts().framework +
                 "\nconst f = window.__corvaneInspectFramework; delete window.__corvaneInspectFramework; return f ? "
                 "f() : null;";
    run(probe, nullptr, [this, pick, handler, answer](ScriptValue framework, auto) {
        auto done = [this, pick] {
            pick->finished_ = true;
            isInspecting.set(false);
        };
        const JSONValue& dom = answer["dom"];
        auto element = dom.object() ? PickedElement::from(dom, framework.json ? &*framework.json : nullptr)
                                    : std::nullopt;
        if (!element) return done();
        element->origin = url();
        auto crop = cropRect(answer);
        if (!crop) {
            handler(*element, std::nullopt);
            return done();
        }
        picture(*crop, [handler, done, element = *element](std::optional<Bytes> png, std::string) {
            handler(element, png);
            done();
        });
    });
}

}  // namespace lumbra
