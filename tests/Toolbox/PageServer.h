#pragma once

// A local web server for browser tests, on the loopback address at a free port: serves
// the pages it is given by path, and notes the paths asked for; a path it holds back
// never finishes, so a page that loads it keeps loading; a path it redirects answers 302.

#include <libsoup/soup.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace lumbra::test {

class PageServer {
public:
    PageServer() : server_(soup_server_new(nullptr, nullptr)) {
        soup_server_add_handler(server_, nullptr, &PageServer::handle, this, nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error(message);
        }
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~PageServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void page(const std::string& path, std::string html) { pages_[path] = std::move(html); }
    // Serves `bytes` at `path` as a file to save (an attachment), not as a page.
    void download(const std::string& path, std::string bytes) {
        pages_[path] = std::move(bytes);
        downloads_.insert(path);
    }
    void holdBack(const std::string& path) { held_.insert(path); }
    // Answers `path` with a redirect to `location`.
    void redirect(const std::string& path, std::string location) { redirects_[path] = std::move(location); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }
    // Whether a request for `path` has come.
    bool asked(const std::string& path) const { return asked_.contains(path); }

private:
    SoupServer* server_;
    int port_ = 0;
    std::map<std::string, std::string> pages_;
    std::set<std::string> downloads_;
    std::set<std::string> held_;
    std::map<std::string, std::string> redirects_;
    std::set<std::string> asked_;

    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto& self = *static_cast<PageServer*>(data);
        self.asked_.insert(path);
        if (self.held_.contains(path)) return soup_server_message_pause(message);
        if (auto to = self.redirects_.find(path); to != self.redirects_.end())
            return soup_server_message_set_redirect(message, 302, to->second.c_str());
        auto found = self.pages_.find(path);
        if (found == self.pages_.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        soup_server_message_set_status(message, 200, nullptr);
        bool download = self.downloads_.contains(path);
        if (download)
            soup_message_headers_append(soup_server_message_get_response_headers(message), "Content-Disposition",
                                        "attachment");
        soup_server_message_set_response(message, download ? "application/octet-stream" : "text/html; charset=utf-8",
                                         SOUP_MEMORY_COPY, found->second.data(), found->second.size());
    }
};

}  // namespace lumbra::test
