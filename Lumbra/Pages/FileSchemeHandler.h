#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pages/PageScheme.h"
#include "Pages/SchemeReply.h"
#include "Support/FileAddress.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// Answers the browser's pages of files on this computer. A page shown at
// "file:///a/b.html" is loaded as "lumbra-file://<host>/a/b.html", under a host of its
// own that names the folders it may read: everything it pulls in (images, style sheets,
// fonts, scripts, frames) comes through here, where its path is decoded once and opened
// beneath one of its host's folders by the system, no ".." above the folder and no link
// out of it, checked at the open, request by request. So however an address is spelled,
// only what the system finds inside the folders is served; anything else fails the
// request. Every reply makes its document a sandbox with an origin of its own that shares
// nothing: the page's scripts read no file (no fetch, no XHR, no canvas of its pictures, no
// frame's document), as on a page WebKit opens from a file itself. A value: `reply` may
// run on any thread (it blocks on the disk).
struct FileSchemeHandler {
    static constexpr std::string_view scheme = FileAddress::servedScheme;
    // What every reply's document is held to: a sandbox whose origin shares nothing with
    // any other (no "allow-same-origin"), whose scripts open no connection to the scheme.
    static constexpr const char* policy =
        "sandbox allow-scripts allow-forms allow-popups allow-modals; connect-src http: https: ws: wss: blob: data:";

    // The folders each host may read, each as a path taken as it is written.
    using Hosts = std::map<std::string, std::vector<std::filesystem::path>, std::less<>>;
    std::shared_ptr<const Hosts> hosts;

    SchemeReply reply(const std::optional<std::string>& url) const;

    // The scheme's address of `file` under `host`, path, query and fragment as written.
    static std::string served(const FileAddress& file, std::string_view host);
    // The host of one of the scheme's addresses; absent for any other address.
    static std::optional<std::string> hostOf(std::string_view url);
    // The "file:" address of one of the scheme's; any other address as it is.
    static std::string shown(std::string_view url);

    // Serves the scheme for `page` with `handler` from now on, the requests `admits` lets through.
    static void serve(WebKitWebView* page, FileSchemeHandler handler, PageScheme::Admits admits);
};

}  // namespace lumbra
