#include "Pages/FilePages.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "Pages/FileSchemeHandler.h"
#include "Pages/WebKitLibrary.h"
#include "Support/JSONValue.h"
#include "Support/Paths.h"
#include "Support/UUID.h"

namespace lumbra {

namespace {

// The script world and message handler through which a file page's top document tells
// of its links and forms that go to a "file:" address, which WebKit refuses the page.
constexpr const char* linkWorld = "lumbra-file-links";
constexpr const char* linkHandler = "lumbraFileLink";

// Tells of each click on a link, and each form sent by GET, that go to a "file:" address
// in the same frame, once the page's own handlers have let it go.
constexpr const char* linkScript = R"((() => {
  const tell = (event, to) => setTimeout(() => {
    if (!event.defaultPrevented)
      webkit.messageHandlers.lumbraFileLink.postMessage(JSON.stringify({ from: location.href, to }));
  });
  const inPlace = (target) => ["", "_self", "_parent", "_top"].includes(target.toLowerCase());
  const isFile = (url) => { try { return new URL(url).protocol === "file:"; } catch { return false; } };
  addEventListener("click", (event) => {
    if (event.button !== 0 || event.ctrlKey || event.shiftKey || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
    if (!link || typeof link.href !== "string" || link.hasAttribute("download") || !inPlace(link.target)) return;
    if (isFile(link.href)) tell(event, link.href);
  });
  addEventListener("submit", (event) => {
    const form = event.target, by = event.submitter;
    // The button that sent it may say otherwise than the form.
    const pick = (name) => (by && by.hasAttribute("form" + name) ? by["form" + name[0].toUpperCase() + name.slice(1)] : form[name]);
    if (pick("method") !== "get" || !inPlace(pick("target")) || !isFile(pick("action"))) return;
    const to = new URL(pick("action"));
    to.search = new URLSearchParams(by ? new FormData(form, by) : new FormData(form)).toString();
    tell(event, to.href);
  });
})();)";

}  // namespace

FilePages::FilePages(WebKitWebView* page, const Project& project)
    : page_(page), project_(project.path), projectHost_(hostOf(project)) {
    hosts_->set(projectHost_, FileAddress::projectFolders(project_));
    // Requests are answered off the main loop, from the hosts as they are then. A host's
    // files go only to the page shown on it or to the load asked for: not to a web page,
    // nor to another file page that learnt the host's name, nor to a page that is gone.
    FileSchemeHandler::serve(page_, FileSchemeHandler{hosts_, projectHost_},
                             [expected = expected_](WebKitWebView* view, const std::string& url) {
                                 auto host = FileSchemeHandler::hostOf(url);
                                 const char* shown = webkit().webkit_web_view_get_uri(view);
                                 return host && (host == *expected || (shown && host == FileSchemeHandler::hostOf(shown)));
                             });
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
    // A link or form of a page that goes to a "file:" address opens it as a typed address,
    // when the folders of the page's host hold it.
    auto* contents = webkit().webkit_web_view_get_user_content_manager(page_);
    webkit().webkit_user_content_manager_register_script_message_handler(contents, linkHandler, linkWorld);
    g_signal_connect(contents, (std::string("script-message-received::") + linkHandler).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer self) {
                         if (!webkit().jsc_value_is_string(value)) return;
                         char* text = webkit().jsc_value_to_string(value);
                         static_cast<FilePages*>(self)->linked(text ? text : "");
                         g_free(text);
                     }),
                     this);
    std::string pattern = std::string(FileAddress::servedScheme) + "://*/*";
    const char* allowed[] = {pattern.c_str(), nullptr};
    linkScript_ = webkit().webkit_user_script_new_for_world(linkScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, linkWorld,
                                                            allowed, nullptr);
    webkit().webkit_user_content_manager_add_script(contents, linkScript_);
    // The load asked for is over once it shows its page or has failed.
    g_signal_connect(page_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         auto* pages = static_cast<FilePages*>(self);
                         const char* uri = webkit().webkit_web_view_get_uri(view);
                         pages->committed_ = uri ? FileSchemeHandler::hostOf(uri) : std::nullopt;
                         pages->over(uri);
                     }),
                     this);
    g_signal_connect(webkit().webkit_web_view_get_back_forward_list(page_), "changed",
                     G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self) {
                         static_cast<FilePages*>(self)->forget();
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

FilePages::~FilePages() {
    auto* contents = webkit().webkit_web_view_get_user_content_manager(page_);
    g_signal_handlers_disconnect_by_data(contents, this);
    webkit().webkit_user_content_manager_remove_script(contents, linkScript_);
    webkit().webkit_user_script_unref(linkScript_);
    webkit().webkit_user_content_manager_unregister_script_message_handler(contents, linkHandler, linkWorld);
    g_signal_handlers_disconnect_by_data(webkit().webkit_web_view_get_back_forward_list(page_), this);
    g_signal_handlers_disconnect_by_data(page_, this);
}

std::optional<std::string> FilePages::route(const std::string& url, Opener opener) {
    auto file = FileAddress::read(url);
    if (!file) return std::nullopt;
    // The assistant's pages read the project's folders only, whatever they ask for; the
    // person's file lies in the project as the system opens it beneath the project's
    // folders, the tools' gate's judgement.
    auto project = FileAddress::projectFolders(project_);
    auto host = projectHost_;
    if (opener == Opener::assistant || file->liesIn(project)) {
        hosts_->set(host, std::move(project));
    } else {
        host = UUID::random().lowercase();
        hosts_->set(host, foldersFor(project_, *file));
    }
    *expected_ = host;
    forget();
    return FileSchemeHandler::served(*file, host);
}

void FilePages::linked(const std::string& message) {
    // The page's own word: only where it is, and that it is still the page shown, are
    // taken from it; where it may go is judged by its host's folders.
    auto parsed = JSONValue::parse(message);
    const auto* from = parsed ? (*parsed)["from"].stringIf() : nullptr;
    const auto* to = parsed ? (*parsed)["to"].stringIf() : nullptr;
    const char* shown = webkit().webkit_web_view_get_uri(page_);
    auto host = shown ? FileSchemeHandler::hostOf(shown) : std::nullopt;
    if (!from || !to || !host || FileSchemeHandler::hostOf(*from) != host) return;
    auto file = FileAddress::read(*to);
    auto folders = hosts_->folders(*host);
    if (!file || !folders || !file->liesIn(*folders)) return;
    if (auto served = route(*to, Opener::person)) webkit().webkit_web_view_load_uri(page_, served->c_str());
}

bool FilePages::showsOutside() const {
    // The document shown as its load committed, and the address shown or loading: one
    // may run ahead of the other.
    const char* uri = webkit().webkit_web_view_get_uri(page_);
    return isOutside(committed_) || isOutside(uri ? FileSchemeHandler::hostOf(uri) : std::nullopt);
}

std::string FilePages::hostOf(const Project& project) { return project.id.lowercase(); }

void FilePages::forget() {
    std::set<std::string, std::less<>> kept{projectHost_};
    auto keep = [&](const char* uri) {
        if (auto host = uri ? FileSchemeHandler::hostOf(uri) : std::nullopt) kept.insert(std::move(*host));
    };
    if (*expected_) kept.insert(**expected_);
    if (committed_) kept.insert(*committed_);
    keep(webkit().webkit_web_view_get_uri(page_));
    auto* history = webkit().webkit_web_view_get_back_forward_list(page_);
    auto keepItem = [&](gconstpointer item) {
        auto* entry = static_cast<WebKitBackForwardListItem*>(const_cast<gpointer>(item));
        keep(webkit().webkit_back_forward_list_item_get_uri(entry));
        keep(webkit().webkit_back_forward_list_item_get_original_uri(entry));
    };
    if (auto* current = webkit().webkit_back_forward_list_get_current_item(history)) keepItem(current);
    for (GList* items : {webkit().webkit_back_forward_list_get_back_list(history),
                         webkit().webkit_back_forward_list_get_forward_list(history)}) {
        for (GList* item = items; item; item = item->next) keepItem(item->data);
        g_list_free(items);
    }
    hosts_->keepOnly([&](const std::string& host) { return kept.contains(host); });
}

std::vector<std::filesystem::path> FilePages::foldersFor(const std::string& project, const FileAddress& file) {
    auto out = FileAddress::projectFolders(project);
    // The folder holding the file, as the browser asks for its files. A folder's own
    // address is no page in the folder above it: it reads itself alone, so that its page
    // can say what it is.
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return out;
    auto own = standardizedPath(file.path);
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    auto folder = S_ISREG(info.st_mode) ? std::filesystem::path(own).parent_path() : std::filesystem::path(own);
    if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(std::move(folder));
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
