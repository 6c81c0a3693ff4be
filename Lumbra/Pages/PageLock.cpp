/*
 * Two signal handlers hold a web view to one address. `decide` answers WebKit's policy questions
 * before a load goes on: navigations by scheme, main-frame documents by address. `committed` looks
 * again once a load has committed, and goes back if the address is a different one. Both read the
 * same `Lock`, which `keepOn` hangs on the page, so it lives as long as the page does.
 */
#include "Pages/PageLock.h"

#include "Pages/WebKitLibrary.h"

namespace lumbra::PageLock {

namespace {

struct Lock {
    std::string scheme;
    std::string home;
};

// Whether the main frame may show `url`: only the page's own address, whatever else its
// scheme serves (a board file there would run the page's scripts in the board's document).
bool isHome(const char* url, const Lock& lock) {
    if (!url) return false;
    std::string_view address(url);
    return address.substr(0, address.find('#')) == lock.home;
}

// TRUE means the decision was made here; FALSE leaves it to WebKit's default, as for subresources
// and the documents of frames.
gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    const auto& lock = *static_cast<Lock*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Only here does WebKit tell the main frame from the others.
        auto* response = asResponseDecision(decision);
        if (!webkit().webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        auto* request = webkit().webkit_response_policy_decision_get_request(response);
        if (isHome(request ? webkit().webkit_uri_request_get_uri(request) : nullptr, lock)) return FALSE;
        webkit().webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit().webkit_navigation_policy_decision_get_navigation_action(asNavigationDecision(decision));
    auto* request = action ? webkit().webkit_navigation_action_get_request(action) : nullptr;
    // A new-window question fails the type test whatever its address, and a missing request gives
    // a null address, which `allows` refuses.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        allows(request ? webkit().webkit_uri_request_get_uri(request) : nullptr, lock.scheme))
        webkit().webkit_policy_decision_use(decision);
    else
        webkit().webkit_policy_decision_ignore(decision);
    return TRUE;
}

void committed(WebKitWebView* page, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const auto& lock = *static_cast<Lock*>(data);
    const char* uri = webkit().webkit_web_view_get_uri(page);
    // `home` has to be spelled as WebKit reports it, or its own commit would start another load.
    if (!isHome(uri, lock)) webkit().webkit_web_view_load_uri(page, lock.home.c_str());
}

}  // namespace

void keepOn(WebKitWebView* page, std::string_view scheme, std::string home) {
    auto* lock = new Lock{std::string(scheme), std::move(home)};
    g_object_set_data_full(G_OBJECT(page), "lumbra-page-lock", lock, [](gpointer data) { delete static_cast<Lock*>(data); });
    g_signal_connect(page, "decide-policy", G_CALLBACK(decide), lock);
    g_signal_connect(page, "load-changed", G_CALLBACK(committed), lock);
    // Nor does what the page shows save files: a download it starts is cancelled.
    g_signal_connect_object(webkit().webkit_web_view_get_network_session(page), "download-started",
                            G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer page) {
                                // The session can carry other pages' downloads, which are left
                                // alone.
                                if (webkit().webkit_download_get_web_view(download) == page) webkit().webkit_download_cancel(download);
                            }),
                            page, GConnectFlags(0));
}

bool allows(const char* url, std::string_view scheme) {
    if (!url) return false;
    // Tested before the scheme, which would be "about" here: "about:blank" goes on to the
    // comparison and is refused for a scheme such as "app".
    if (std::string_view(url) == "about:srcdoc") return true;
    char* parsed = g_uri_parse_scheme(url);
    bool allowed = parsed && std::string_view(parsed) == scheme;
    g_free(parsed);
    return allowed;
}

}  // namespace lumbra::PageLock
