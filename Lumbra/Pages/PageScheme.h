#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Pages/SchemeReply.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// The app's own URL schemes. WebKit takes one handler per scheme for the whole process;
// that handler finds the page a request comes from and asks the replier that page was
// given. Replies are built off the main loop (they open and read files), one folder's
// after another in the order asked, a few folders at once (`FolderQueue`), and handed to
// WebKit on the main loop; a file a reply streams is read as WebKit takes it, in its
// folder's turn too (`FolderStream`). A folder that doesn't answer (a network mount gone
// away) so holds back only the requests into it, and one thread, however many pages ask.
namespace PageScheme {

// Builds the reply for a request URL (absent when the request has none). Runs on a
// worker thread, so whatever it shares with the main loop it reads under a lock.
using Replier = std::function<SchemeReply(const std::optional<std::string>& url)>;

// Whether `page` may have the request for `url` answered at all, asked on the main loop
// as the request comes; one it may not fails as a file that isn't there.
using Admits = std::function<bool(WebKitWebView* page, const std::string& url)>;

// The folder a request's reply reads, whose turn it waits for; asked on the main loop as
// the request comes, so it must not touch the disk.
using FolderOf = std::function<std::filesystem::path(const std::string& url)>;

// Serves `scheme` for `page` with `replier` from now on, replacing an earlier one, for
// the requests `admits` lets through (all when it is empty), each in the turn of the
// folder `folderOf` names (the scheme's own when it is empty: the app's files). Call it
// before the page loads anything from the scheme; a page without a replier for the
// scheme gets 404s.
void serve(WebKitWebView* page, std::string_view scheme, Replier replier, Admits admits = {}, FolderOf folderOf = {});

}  // namespace PageScheme

}  // namespace lumbra
