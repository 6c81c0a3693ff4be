#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// Keeps one of the app's own pages at its address. Every navigation to an address on
// another scheme and every new window the page asks for is refused (WebKit's navigation
// decisions don't tell the main frame from a board's frame, so a frame's too); the main
// frame takes no document but `home`, and should it still commit another address,
// `home` is loaded again. A download the page starts is cancelled. Main loop only.
namespace PageLock {

void keepOn(WebKitWebView* page, std::string_view scheme, std::string home);
// Whether `url` is on `scheme` (compared exactly) or is "about:srcdoc", where a frame
// with its own document inside a board goes.
bool allows(const char* url, std::string_view scheme);

}  // namespace PageLock

}  // namespace lumbra
