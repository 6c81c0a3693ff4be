#pragma once

#include <functional>
#include <string>

#include "Agent/BrowserResult.h"

namespace lumbra {

// A project's browser page as the assistant's browser tools use it. Each call answers
// once, later, on the main loop; a failure is a result carrying an error.
class BrowserSession {
public:
    using Reply = std::function<void(BrowserResult)>;

    // The error a browser command gets when the app has no browser to run it in.
    static constexpr const char* unavailable = "Lumbra can't use its browser now.";

    virtual ~BrowserSession() = default;
    // Loads the address; answers the page's title and address as text.
    virtual void open(const std::string& address, Reply reply) = 0;
    // A PNG picture of the visible page, with a text describing it.
    virtual void screenshot(Reply reply) = 0;
    // Runs the script in the page; answers its result as text.
    virtual void eval(const std::string& script, Reply reply) = 0;
};

}  // namespace lumbra
