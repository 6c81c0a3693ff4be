#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pages/FileHosts.h"
#include "Pages/PageScheme.h"
#include "Pages/SchemeReply.h"
#include "Support/FileAddress.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// Answers the browser's pages of files on this computer. A page shown at
// "file:///a/b.html" is loaded as "lumbra-file://<host>/a/b.html" when it is the
// project's, under the project's host, and as "lumbra-outside://<host>/a/b.html" when the
// person opened it from outside the project, under a host of its own; a host names the
// folders it may read: everything the page pulls in (images, style sheets, fonts,
// scripts, frames) comes through here, where its path is decoded once and opened beneath
// one of its host's folders by the system, no ".." above the folder and no link out of
// it, checked at the open, request by request. So however an address is spelled, only
// what the system finds inside the folders is served; anything else fails the request.
// No document of another scheme (a web page, top-level or framed, or one a web address
// redirected) shows the project's scheme's files: WebKit itself refuses them.
// Every reply's document is a sandbox whose scripts read no file (no fetch, XHR or other
// connection to the scheme); the HTML documents of the project's host share that
// host's origin, so its pages keep their storage, while every other document (XHTML and
// SVG too, whose style sheets may transform with the files they read) has an origin of
// its own that shares nothing (no canvas of its pictures, no frame's document), as on a
// page WebKit opens from a file itself. A document's type is that of the file the system
// opened, a link's by its target's name; a file with more than one name is a page only
// when its content is one. No reply is taken for a script or a style sheet
// unless its type says it is one. A value: `reply` may run on any thread (it blocks on
// the disk).
struct FileSchemeHandler {
    // What the project's HTML documents are held to: a sandbox with its host's origin,
    // whose scripts open no connection to the scheme.
    static constexpr const char* projectPolicy =
        "sandbox allow-scripts allow-forms allow-popups allow-modals allow-same-origin; "
        "connect-src http: https: ws: wss: blob: data:";
    // What the other web documents (HTML of any other host, XHTML and SVG of any host)
    // are held to: the same, with an origin of its own that shares nothing with any other.
    static constexpr const char* policy =
        "sandbox allow-scripts allow-forms allow-popups allow-modals; connect-src http: https: ws: wss: blob: data:";
    // What every other document is held to (text, JSON, keys, a picture opened as a
    // page): a sandbox that runs no script and shares nothing, wherever it is shown.
    static constexpr const char* documentPolicy = "sandbox; connect-src http: https: ws: wss: blob: data:";

    // The hosts and their folders, shared with the page that gives and lets go of them.
    std::shared_ptr<const FileHosts> hosts;
    // The project's own host, served on the project's scheme alone (every other host on
    // the other scheme alone), whose HTML documents share its origin.
    std::string projectHost;

    SchemeReply reply(const std::optional<std::string>& url) const;

    // The address of `file` under `host` on `scheme`, path, query and fragment as written.
    static std::string served(const FileAddress& file, std::string_view host,
                              std::string_view scheme = FileAddress::servedScheme);
    // The host of one of the schemes' addresses; absent for any other address.
    static std::optional<std::string> hostOf(std::string_view url);
    // Whether `url` is an address of the project's scheme.
    static bool isProjects(std::string_view url);
    // The "file:" address of one of the schemes'; any other address as it is.
    static std::string shown(std::string_view url);

    // The media type a file is served as, with no text encoding forced on it (the page's
    // own declaration or WebKit's sniffing picks that, as for a file read from disk): by
    // `name`, the name the system opened it by; by its first bytes, `head`, judged
    // without the name, when that tells nothing, and also when the file has more than one
    // name (`names`) and the name says it is a document that runs scripts (HTML, XHTML,
    // SVG) while its content is no such document.
    static std::string typeOf(std::string_view name, std::uintmax_t names, std::string_view head);

    // Serves both schemes for `page` with `handler` from now on, the requests `admits` lets through.
    static void serve(WebKitWebView* page, FileSchemeHandler handler, PageScheme::Admits admits);
};

}  // namespace lumbra
