#include "Pages/FilePages.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "Pages/FileSchemeHandler.h"
#include "Pages/WebKitLibrary.h"
#include "Support/FolderQueue.h"
#include "Support/JSONValue.h"
#include "Support/MainThread.h"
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

FilePages::FilePages(WebKitWebView* page, const Project& project, Follow follow)
    : page_(page), project_(project.path), projectHost_(hostOf(project)), follow_(std::move(follow)) {
    // The project's folders as they really are (links resolved) is a look into them, which
    // may hang: in the project folder's turn. No page loads before a route has set them.
    FolderQueue::projects().post(project_, [project = project_, weak = std::weak_ptr<Routes>(routes_)] {
        runOnMain([folders = FileAddress::projectFolders(project), weak]() mutable {
            if (auto routes = weak.lock()) routes->pages->hosts_->set(routes->pages->projectHost_, std::move(folders));
        });
    });
    // Each request is let through on the main loop, as it comes, by the documents as they
    // are then; its reply is built off the main loop, from the hosts as they are then.
    FileSchemeHandler::serve(page_, FileSchemeHandler{hosts_, projectHost_},
                             [documents = documents_](WebKitWebView*, const std::string& url) {
                                 return mayServe(url, documents->shown, documents->loading);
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
                         if (pageMayGo(uri, webkit().webkit_web_view_get_uri(view), static_cast<FilePages*>(self)->expected()))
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
    std::string projects = std::string(FileAddress::servedScheme) + "://*/*";
    std::string outside = std::string(FileAddress::outsideScheme) + "://*/*";
    const char* allowed[] = {projects.c_str(), outside.c_str(), nullptr};
    linkScript_ = webkit().webkit_user_script_new_for_world(linkScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, linkWorld,
                                                            allowed, nullptr);
    webkit().webkit_user_content_manager_add_script(contents, linkScript_);
    // A load's main document is the one to be served from the moment the load starts,
    // whatever was expected before; once it shows, or the load fails, none is.
    g_signal_connect(page_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                         auto* pages = static_cast<FilePages*>(self);
                         const char* uri = webkit().webkit_web_view_get_uri(view);
                         auto address = uri ? std::optional<std::string>(uri) : std::nullopt;
                         if (event == WEBKIT_LOAD_STARTED) {
                             pages->documents_->loading = address;
                         } else if (event == WEBKIT_LOAD_COMMITTED) {
                             pages->documents_->shown = address;
                             pages->documents_->loading.reset();
                         }
                     }),
                     this);
    // The page loads from the moment anyone asks for a load (the person, the assistant or
    // the page itself), before it starts: its address is then the one asked for. Once it
    // no longer loads, no load is under way, also after an in-page step that shows no
    // new document.
    g_signal_connect(page_, "notify::is-loading", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                         auto& loading = static_cast<FilePages*>(self)->documents_->loading;
                         const char* uri = webkit().webkit_web_view_get_uri(view);
                         if (!webkit().webkit_web_view_is_loading(view))
                             loading.reset();
                         else if (!loading && uri)
                             loading = uri;
                     }),
                     this);
    g_signal_connect(webkit().webkit_web_view_get_back_forward_list(page_), "changed",
                     G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self) {
                         static_cast<FilePages*>(self)->forget();
                     }),
                     this);
    g_signal_connect(page_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) -> gboolean {
                         // A load a newer one replaced may fail after the newer one started.
                         auto& loading = static_cast<FilePages*>(self)->documents_->loading;
                         if (uri && loading == uri) loading.reset();
                         return FALSE;
                     }),
                     this);
}

std::optional<std::string> FilePages::expected() const { return hostIn(documents_->loading); }

std::optional<std::string> FilePages::hostIn(const std::optional<std::string>& uri) {
    return uri ? FileSchemeHandler::hostOf(*uri) : std::nullopt;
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

std::optional<std::filesystem::path> FilePages::route(const std::string& url, Opener opener, Routed done) {
    auto file = FileAddress::read(url);
    if (!file) return std::nullopt;
    auto number = ++routes_->latest;
    auto folder = std::filesystem::path(standardizedPath(file->path)).parent_path();
    FolderQueue::projects().post(folder, [file = *file, opener, project = project_, number, done = std::move(done),
                                          weak = std::weak_ptr<Routes>(routes_)] {
        // The assistant's pages read the project's folders only, whatever they ask for; the
        // person's file lies in the project as the system opens it beneath the project's
        // folders, the tools' gate's judgement.
        auto folders = FileAddress::projectFolders(project);
        bool own = opener == Opener::assistant || file.liesIn(folders);
        if (!own) folders = foldersFor(project, file);
        runOnMain([file, own, folders = std::move(folders), number, done, weak]() mutable {
            auto routes = weak.lock();
            if (!routes || routes->latest != number) return;
            auto& pages = *routes->pages;
            auto host = own ? pages.projectHost_ : UUID::random().lowercase();
            pages.hosts_->set(host, std::move(folders));
            auto served = FileSchemeHandler::served(file, host, own ? FileAddress::servedScheme : FileAddress::outsideScheme);
            pages.documents_->loading = served;
            pages.forget();
            done(served);
        });
    });
    return folder;
}

void FilePages::linked(const std::string& message) {
    // The page's own word: only where it is, and that it is still the page shown, are
    // taken from it; where it may go is judged by its host's folders.
    auto parsed = JSONValue::parse(message);
    const auto* from = parsed ? (*parsed)["from"].stringIf() : nullptr;
    const auto* to = parsed ? (*parsed)["to"].stringIf() : nullptr;
    const char* uri = webkit().webkit_web_view_get_uri(page_);
    auto shown = uri ? std::optional<std::string>(uri) : std::nullopt;
    if (!from || !to || !follows(*from, shown, documents_->loading)) return;
    auto file = FileAddress::read(*to);
    auto folders = hosts_->folders(*FileSchemeHandler::hostOf(*from));
    if (!file || !folders || !file->liesIn(*folders)) return;
    if (follow_) follow_(*to);
}

bool FilePages::follows(std::string_view from, const std::optional<std::string>& shown,
                        const std::optional<std::string>& loading) {
    return !loading && shown && FileSchemeHandler::hostOf(from) && documentOf(from) == documentOf(*shown);
}

bool FilePages::showsOutside() const {
    // The document shown as its load committed, and the address shown or loading: one
    // may run ahead of the other.
    const char* uri = webkit().webkit_web_view_get_uri(page_);
    return isOutside(hostIn(documents_->shown)) || isOutside(uri ? FileSchemeHandler::hostOf(uri) : std::nullopt);
}

std::string FilePages::hostOf(const Project& project) { return project.id.lowercase(); }

void FilePages::forget() {
    std::set<std::string, std::less<>> kept{projectHost_};
    auto keep = [&](const char* uri) {
        if (auto host = uri ? FileSchemeHandler::hostOf(uri) : std::nullopt) kept.insert(std::move(*host));
    };
    for (const auto& document : {documents_->shown, documents_->loading}) {
        if (auto host = hostIn(document)) kept.insert(std::move(*host));
    }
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

bool FilePages::mayServe(std::string_view url, const std::optional<std::string>& shown,
                         const std::optional<std::string>& loading) {
    auto host = FileSchemeHandler::hostOf(url);
    if (!host) return false;
    // The main document is asked for with the fragment its load was given, which names
    // no other document.
    if (loading && documentOf(*loading) == documentOf(url)) return true;
    return shown && FileSchemeHandler::hostOf(*shown) == host &&
           FileSchemeHandler::isProjects(*shown) == FileSchemeHandler::isProjects(url);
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
