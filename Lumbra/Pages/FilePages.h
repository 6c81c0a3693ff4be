#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pages/FileSchemeHandler.h"
#include "Support/FileAddress.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// The routes of a browser page's "file:" pages. Each load of a file is shown under a
// host of its own on the file scheme, an unguessable name mapped for the life of the
// page to the folders that load may read: the project's, and for a file the person
// opened, its own folder. However the page comes back (Back, Forward, Reload, its own
// links and history calls) it reads its own folders and never another page's; a page
// may not go by itself to a "file:" address or to another page's host. Main loop only.
class FilePages {
public:
    // Who asked for a page: a file the person opens may read its own folder; one the
    // assistant opens, only the project's.
    enum class Opener { person, assistant };

    FilePages(WebKitWebView* page, std::string project);
    ~FilePages();
    FilePages(const FilePages&) = delete;
    FilePages& operator=(const FilePages&) = delete;

    // The scheme's address to load for `url` under a new host that may read what
    // `opener` gives it; absent when `url` is no file of this computer.
    std::optional<std::string> route(const std::string& url, Opener opener);

    // The folders a page of `file` opened by `opener` may read.
    static std::vector<std::filesystem::path> foldersFor(const std::string& project, const FileAddress& file,
                                                         Opener opener);

    // Whether a page at `from` may go to `to` by itself, when the browser's own load is
    // bound for `expected` (a host, if any): anywhere but a "file:" address, and to the
    // file scheme only on its own host or the one expected.
    static bool pageMayGo(const char* to, const char* from, const std::optional<std::string>& expected);

private:
    WebKitWebView* page_;
    std::string project_;
    std::shared_ptr<const FileSchemeHandler::Hosts> hosts_ = std::make_shared<const FileSchemeHandler::Hosts>();
    // The host of the load the browser asked for, until that load is over; shared with
    // the scheme's check of each request.
    std::shared_ptr<std::optional<std::string>> expected_ = std::make_shared<std::optional<std::string>>();

    // A load of `uri` committed or failed.
    void over(const char* uri);
};

}  // namespace lumbra
