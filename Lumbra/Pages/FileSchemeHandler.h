#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pages/SchemeReply.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// Answers the browser's pages of files on this computer. A page shown at
// "file:///a/b.html" is loaded as "lumbra-file://local/a/b.html": everything it pulls in
// (images, style sheets, fonts, scripts, frames) comes through here, where its path is
// decoded once and opened beneath one of `folders` by the system, no ".." above the
// folder and no link out of it, checked at the open, request by request. So however an
// address is spelled, only what the system finds inside the folders is served; anything
// else fails the request. A value: `reply` may run on any thread (it blocks on the disk).
struct FileSchemeHandler {
    static constexpr std::string_view scheme = "lumbra-file";

    // The folders whose files are served, each as a path taken as it is written.
    std::vector<std::filesystem::path> folders;

    SchemeReply reply(const std::optional<std::string>& url) const;

    // The folders a page of the file at `fileURL` may load from: the project's, as given
    // and as it really is, and the page's own folder.
    static std::vector<std::filesystem::path> foldersFor(const std::string& project, const std::string& fileURL);

    // The scheme's address of a "file:" address (the scheme in any letter case, no host or
    // "localhost"), with path, query and fragment as written; absent for any other.
    static std::optional<std::string> served(const std::string& fileURL);
    // The "file:" address of one of the scheme's; any other address as it is.
    static std::string shown(std::string_view url);

    // Serves the scheme for `page` with `handler` from now on. Only pages of the scheme
    // may show its files: no web page can pull a project's file in.
    static void serve(WebKitWebView* page, FileSchemeHandler handler);
};

}  // namespace lumbra
