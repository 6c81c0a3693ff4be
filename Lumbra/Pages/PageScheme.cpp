#include "Pages/PageScheme.h"

#include <fcntl.h>
#include <libsoup/soup.h>

#include <memory>
#include <set>
#include <utility>

#include "Pages/FolderStream.h"
#include "Pages/WebKitLibrary.h"
#include "Support/FolderQueue.h"
#include "Support/MainThread.h"

namespace lumbra::PageScheme {

namespace {

std::string dataKey(std::string_view scheme) { return "lumbra-scheme:" + std::string(scheme); }

// The workers of every page's replies: a few folders at once, each folder's requests in
// turn, so a page asking for many large files at once never costs more than these
// threads, and a folder that hangs only one of them.
FolderQueue& workers() {
    static auto* queue = new FolderQueue(4);  // never destroyed: its threads may outlive main
    return *queue;
}

// `folder`: the folder whose turn the reply was built in.
void finish(WebKitURISchemeRequest* request, const SchemeReply& reply, const std::filesystem::path& folder = {}) {
    if (reply.isFailure()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, reply.body.c_str());
        webkit().webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = nullptr;
    GBytes* bytes = nullptr;
    if (reply.file) {
        // A descriptor of its own, read in the folder's turn as WebKit takes the body.
        stream = FolderStream::make(::fcntl(reply.file->fd(), F_DUPFD_CLOEXEC, 0), folder, workers());
    } else {
        bytes = g_bytes_new(reply.body.data(), reply.body.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
    }
    auto* response = webkit().webkit_uri_scheme_response_new(stream, reply.length());
    webkit().webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    webkit().webkit_uri_scheme_response_set_content_type(response, reply.contentType.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : reply.headers()) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit().webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit().webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    if (bytes) g_bytes_unref(bytes);
}

// What a page was given for a scheme.
struct Served {
    Replier replier;
    Admits admits;
    FolderOf folderOf;
};

void answer(WebKitURISchemeRequest* request, gpointer) {
    auto* view = webkit().webkit_uri_scheme_request_get_web_view(request);
    std::string scheme = webkit().webkit_uri_scheme_request_get_scheme(request);
    auto* served = view ? static_cast<Served*>(g_object_get_data(G_OBJECT(view), dataKey(scheme).c_str())) : nullptr;
    if (!served) {
        finish(request, SchemeReply::notFound("Not found"));
        return;
    }
    std::optional<std::string> url;
    if (const char* uri = webkit().webkit_uri_scheme_request_get_uri(request)) url = uri;
    if (served->admits && !served->admits(view, url.value_or(""))) {
        finish(request, SchemeReply::failed("Not found"));
        return;
    }
    auto folder = served->folderOf ? served->folderOf(url.value_or("")) : std::filesystem::path(scheme + ":");
    g_object_ref(request);
    workers().post(folder, [request, url = std::move(url), replier = served->replier, folder] {
        auto reply = replier(url);
        runOnMain([request, reply = std::move(reply), folder] {
            finish(request, reply, folder);
            g_object_unref(request);
        });
    });
}

}  // namespace

void serve(WebKitWebView* page, std::string_view scheme, Replier replier, Admits admits, FolderOf folderOf) {
    // Once per web context and scheme; every page of the app shares the default context.
    static std::set<std::pair<WebKitWebContext*, std::string>> registered;
    auto* context = webkit().webkit_web_view_get_context(page);
    std::string name(scheme);
    if (registered.emplace(context, name).second) {
        webkit().webkit_web_context_register_uri_scheme(context, name.c_str(), answer, nullptr, nullptr);
        // Pages on the scheme may fetch their own files and frame their boards.
        auto* security = webkit().webkit_web_context_get_security_manager(context);
        webkit().webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit().webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    g_object_set_data_full(G_OBJECT(page), dataKey(scheme).c_str(), new Served{std::move(replier), std::move(admits), std::move(folderOf)},
                           [](gpointer data) { delete static_cast<Served*>(data); });
}

}  // namespace lumbra::PageScheme
