#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Pages/PluginMessage.h"
#include "Support/Observed.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// The two-way channel between the app and one web page it shows. The page posts JSON
// texts to the script-message handler "corvane"; the app hands JSON texts to the page's
// `corvaneBridge.receive`. On top of that: the page's "ready" messages are counted, and
// a request waits, with a time-out, for the page's message that names its id.
// The handler and the page's own scripts live in a script world of their own, injected
// into the top frame only: no frame's page content (a board, a site the page was moved
// to) can reach the handler or `corvaneBridge`, so every message comes from the app's
// own scripts in the page's main frame. Main thread only.
class PluginBridge {
public:
    using Answer = std::function<void(std::optional<PluginMessage>)>;

    // The script world of the handler and of the scripts added with `addScript`.
    static constexpr const char* world = "lumbra-bridge";

    // Registers the handler on the content manager the page will be made with.
    explicit PluginBridge(WebKitUserContentManager* contents);
    ~PluginBridge();
    PluginBridge(const PluginBridge&) = delete;
    PluginBridge& operator=(const PluginBridge&) = delete;

    // Runs `source` in the bridge's world of the top frame of every page loaded on
    // `scheme`, once its document has been parsed, after the scripts added before it.
    void addScript(const std::string& source, std::string_view scheme);

    // The page the bridge sends to, held weakly: once it is gone, sends do nothing.
    void setPage(WebKitWebView* page);
    WebKitWebView* page() const;

    // How many "ready" messages the page has sent; it only grows. Only the bridge sets it.
    Observed<std::int64_t> readyCount{0};
    // Every message that answers no waiting request ("ready" included).
    std::function<void(const PluginMessage&)> onMessage;

    // Hands the message to the page; `sent` runs once the page's script has finished,
    // or at once when there is no page or the message can't be written.
    void send(const PluginMessage& message, std::function<void()> sent = {});
    // Sends the message built for a fresh id ("r1", "r2", …) and answers with the page's
    // message naming that id, or nothing when `timeout` has passed after the send
    // finished. The answer comes exactly once, also after the bridge is gone.
    void request(std::chrono::milliseconds timeout, const std::function<PluginMessage(const std::string& id)>& build,
                 Answer answer);

    // A text body posted by the page's main frame.
    void receive(std::string_view body);

private:
    struct Core;
    std::shared_ptr<Core> core_;
    WebKitUserContentManager* contents_;
    unsigned long handler_ = 0;
};

}  // namespace lumbra
