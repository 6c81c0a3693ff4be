#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Pages/PluginMessage.h"

namespace lumbra {

// The bookkeeping of a page bridge, apart from the web view: counting the page's
// "ready" messages, matching answers to waiting requests, and handing every other
// message on. The web view's side posts each text body from the page's main frame to
// `receive`, sends what `request` returns, and calls `expire` once the time-out has
// passed after that send finished. Main thread only.
class PluginExchange {
public:
    using Resume = std::function<void(std::optional<PluginMessage>)>;

    // Receives every message that answers no waiting request.
    std::function<void(const PluginMessage&)> onMessage;
    // Told after each "ready" message, with the new count.
    std::function<void(std::int64_t)> onReady;

    std::int64_t readyCount() const { return readyCount_; }
    std::size_t waitingCount() const { return waiting_.size(); }

    // A page's text body. Malformed messages are dropped without a word.
    void receive(std::string_view body);

    // Starts a request: takes the next id ("r1", "r2", … never reused), builds the
    // message with it and keeps `resume` until the answer or `expire`. Returns the id
    // and the message to send.
    std::pair<std::string, PluginMessage> request(const std::function<PluginMessage(const std::string& id)>& build,
                                                  Resume resume);
    // Ends a request without an answer, unless its answer already came.
    void expire(const std::string& id);

private:
    std::int64_t readyCount_ = 0;
    std::uint64_t requests_ = 0;
    std::map<std::string, Resume, std::less<>> waiting_;
};

}  // namespace lumbra
