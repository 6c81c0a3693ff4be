#include "Pages/FilePages.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "Pages/WebKitLibrary.h"
#include "Support/Paths.h"
#include "Support/UUID.h"

namespace lumbra {

FilePages::FilePages(WebKitWebView* page, std::string project) : page_(page), project_(std::move(project)) {
    g_signal_connect(page_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                         auto* action = webkit().webkit_navigation_policy_decision_get_navigation_action(
                             asNavigationDecision(decision));
                         // Going back and forth and reloading bring back pages already
                         // allowed, each with its own host.
                         auto kind = webkit().webkit_navigation_action_get_navigation_type(action);
                         if (kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD)
                             return FALSE;
                         const char* uri = webkit().webkit_uri_request_get_uri(webkit().webkit_navigation_action_get_request(action));
                         if (pageMayGo(uri, webkit().webkit_web_view_get_uri(view), *static_cast<FilePages*>(self)->expected_))
                             return FALSE;
                         webkit().webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
    // The load asked for is over once it shows its page or has failed.
    g_signal_connect(page_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<FilePages*>(self)->over(webkit().webkit_web_view_get_uri(view));
                     }),
                     this);
    g_signal_connect(page_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) -> gboolean {
                         static_cast<FilePages*>(self)->over(uri);
                         return FALSE;
                     }),
                     this);
}

void FilePages::over(const char* uri) {
    if (uri && FileSchemeHandler::hostOf(uri) == *expected_) expected_->reset();
}

FilePages::~FilePages() { g_signal_handlers_disconnect_by_data(page_, this); }

std::optional<std::string> FilePages::route(const std::string& url, Opener opener) {
    auto file = FileAddress::read(url);
    if (!file) return std::nullopt;
    auto host = UUID::random().lowercase();
    auto hosts = std::make_shared<FileSchemeHandler::Hosts>(*hosts_);
    hosts->emplace(host, foldersFor(project_, *file, opener));
    hosts_ = std::move(hosts);
    // Requests are answered off the main loop, each with the routes of its time.
    // A host's files go only to its own page: not to a web page, nor to another file page
    // that learnt the host's name, nor to a page that is gone.
    FileSchemeHandler::serve(page_, FileSchemeHandler{hosts_}, [expected = expected_](WebKitWebView* view, const std::string& url) {
        auto host = FileSchemeHandler::hostOf(url);
        const char* shown = webkit().webkit_web_view_get_uri(view);
        return host && (host == *expected || (shown && host == FileSchemeHandler::hostOf(shown)));
    });
    *expected_ = host;
    return FileSchemeHandler::served(*file, host);
}

std::vector<std::filesystem::path> FilePages::foldersFor(const std::string& project, const FileAddress& file,
                                                         Opener opener) {
    auto out = FileAddress::projectFolders(project);
    // The folder holding the file the person opened, as the browser asks for its files;
    // a folder's own address is no page in the folder above it.
    struct stat info {};
    if (opener == Opener::person && ::stat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        auto own = std::filesystem::path(standardizedPath(file.path)).parent_path();
        if (std::find(out.begin(), out.end(), own) == out.end()) out.push_back(std::move(own));
    }
    return out;
}

bool FilePages::pageMayGo(const char* to, const char* from, const std::optional<std::string>& expected) {
    if (!to) return false;
    // Files are shown only as pages of the file scheme, whose every request is checked;
    // a page's way to a "file:" address would bypass that.
    const char* scheme = g_uri_peek_scheme(to);  // interned: not to be freed
    if (scheme && std::string_view(scheme) == "file") return false;
    auto host = FileSchemeHandler::hostOf(to);
    if (!host) return true;
    return host == expected || (from && host == FileSchemeHandler::hostOf(from));
}

}  // namespace lumbra
