/*
 * Opens WebKitGTK at run time and looks up each listed function by name, aborting at the first
 * failure.
 */
#include "Pages/WebKitLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace lumbra {

namespace {

[[noreturn]] void cannotLoad(const char* what) {
    std::fprintf(stderr, "Lumbra can't load WebKitGTK (%s): %s\n", LUMBRA_WEBKIT_LIBRARY, what ? what : "unknown error");
    std::abort();
}

WebKitLibrary load() {
    // Global, as if linked: WebKit's own modules may look for its symbols.
    void* library = dlopen(LUMBRA_WEBKIT_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!library) cannotLoad(dlerror());
    WebKitLibrary functions;
#define LUMBRA_WEBKIT_RESOLVE(name)                                                  \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name)); \
    if (!functions.name) cannotLoad("no " #name);
    // Expands to one lookup and null check per listed name, so a name added to the list needs no
    // edit here.
    LUMBRA_WEBKIT_FUNCTIONS(LUMBRA_WEBKIT_RESOLVE)
#undef LUMBRA_WEBKIT_RESOLVE
    return functions;
}

}  // namespace

const WebKitLibrary& webkit() {
    // Built once, even when threads race here; the handle is never closed, so the pointers stay
    // valid.
    static const WebKitLibrary functions = load();
    return functions;
}

}  // namespace lumbra
