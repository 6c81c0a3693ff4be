#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Chat/Project.h"
#include "Pages/FileHosts.h"
#include "Support/FileAddress.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserScript WebKitUserScript;

namespace lumbra {

// The routes of a browser page's "file:" pages, shown under hosts on the file scheme.
// Every file of the project, opened by the person or the assistant, and every page the
// assistant opens, is shown under the project's own host: named by the project, the same
// in every session, reading the project's folders only, so the project's pages share one
// origin and keep their storage. A file the person opens from outside the project is
// shown under a host of its own for that load, an unguessable name that reads the
// project's folders and the file's own. However a page comes back (Back, Forward, Reload,
// its own links and history calls) it reads its own folders and never another page's; a
// page may not go by itself to another page's host, and its link or form to a "file:"
// address opens the file as a typed address when its host's folders hold it, taken only
// from the document shown while no load is under way. A host's
// files go to the document shown on it and to the main document of the load under way,
// to nothing else. A host that no entry of the page's history, nor the load under way,
// can reach is let go. Main loop only.
class FilePages {
public:
    // Who asked for a page: a file the person opens may read its own folder; one the
    // assistant opens, only the project's.
    enum class Opener { person, assistant };
    // Opens a "file:" address a page's link or form goes to, as the person's typed address.
    using Follow = std::function<void(const std::string& address)>;

    FilePages(WebKitWebView* page, const Project& project, Follow follow = {});
    ~FilePages();
    FilePages(const FilePages&) = delete;
    FilePages& operator=(const FilePages&) = delete;

    // Gives the scheme's address to load for `url` under the host that may read what
    // `opener` gives it. Which folders those are is what the system finds there, and a
    // folder may hang (a dead mount): judged in the file's folder's turn, off the main
    // loop, and handed to `done` on the main loop, unless a newer route or `dropRoute`
    // came meanwhile or the pages are gone. Gives the folder whose answer the route waits
    // for; absent, and nothing is read, when `url` is no file of this computer.
    using Routed = std::function<void(const std::string& served)>;
    std::optional<std::filesystem::path> route(const std::string& url, Opener opener, Routed done);
    // The route under way, if any, is never handed on.
    void dropRoute() { ++routes_->latest; }

    // Whether the page shows, or is loading, a file from outside the project.
    bool showsOutside() const;
    // The hosts the page may still reach, with their folders.
    const FileHosts& hosts() const { return *hosts_; }

    // The host of `project`'s own pages.
    static std::string hostOf(const Project& project);
    // The folders a page of `file`, opened by the person from outside the project, may read.
    static std::vector<std::filesystem::path> foldersFor(const std::string& project, const FileAddress& file);

    // The document an address names: the address without its fragment.
    static std::string_view documentOf(std::string_view address) { return address.substr(0, address.find('#')); }

    // Whether a request for `url` may be served its host's files: only when the document
    // shown (`shown`, its address as its load committed) is on that host of that scheme,
    // or when it is the main document of the load under way (`loading`, its address as
    // the load was asked for or started), whatever the fragment of either. No web page,
    // top-level or framed, no page of another host, no page shown while a load runs and
    // no load a newer one replaced gets them.
    static bool mayServe(std::string_view url, const std::optional<std::string>& shown,
                         const std::optional<std::string>& loading);

    // Whether a page at `from` may go to `to` by itself, when the browser's own load is
    // bound for `expected` (a host, if any): anywhere but a "file:" address, and to the
    // file scheme only on its own host or the one expected.
    static bool pageMayGo(const char* to, const char* from, const std::optional<std::string>& expected);

    // Whether a file page's report of its link, from its document at `from`, is followed
    // when the page is at `shown` (its address now, in-page steps included) and `loading`
    // is the load under way: only from the document shown, whatever its fragment, and only
    // while no load is under way, so that a late report never overrides an address just
    // asked for.
    static bool follows(std::string_view from, const std::optional<std::string>& shown,
                        const std::optional<std::string>& loading);

private:
    WebKitWebView* page_;
    std::string project_;
    std::string projectHost_;
    Follow follow_;
    std::shared_ptr<FileHosts> hosts_ = std::make_shared<FileHosts>();
    // The addresses the scheme's check of each request judges by: the document shown, as
    // its load committed, and the main document of the load under way, from when it is
    // asked for or starts until it commits, fails or the page stops loading.
    struct Documents {
        std::optional<std::string> shown;
        std::optional<std::string> loading;
    };
    std::shared_ptr<Documents> documents_ = std::make_shared<Documents>();
    // The latest route asked for, by number; the answers on their way hold it weakly.
    struct Routes {
        FilePages* pages;
        std::uint64_t latest = 0;
    };
    std::shared_ptr<Routes> routes_ = std::make_shared<Routes>(Routes{this});

    // The host of the load under way.
    std::optional<std::string> expected() const;
    // Tells of the top document's links and forms to "file:" addresses, which WebKit
    // refuses a page of the scheme.
    WebKitUserScript* linkScript_ = nullptr;

    // The page shown told of its link or form to a "file:" address (`message`, JSON:
    // {"from": its address, "to": the file's}): loads it as the person's address when the
    // folders of the page's host hold it.
    void linked(const std::string& message);
    // Lets go of the hosts the page can no longer reach.
    void forget();
    bool isOutside(const std::optional<std::string>& host) const { return host && *host != projectHost_; }
    // The host of `uri`, if it is a file page's.
    static std::optional<std::string> hostIn(const std::optional<std::string>& uri);
};

}  // namespace lumbra
