#pragma once

// A listener on the agent socket path for tests that play the agent.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <giomm/init.h>
#include <giomm/socketlistener.h>

#include "Agent/AgentSocket.h"
#include "common/TestSupport.h"

namespace lumbra::test {

// Listens on the agent socket path of the isolated data folder and hands out the
// accepted connections.
class TestListener {
public:
    TestListener() : path_(AgentSocket::path()) {
        AgentSocket::preparePrivateFolder(path_);
        Glib::RefPtr<Gio::SocketAddress> effective;
        state_->listener->add_address(AgentSocket::address(path_), Gio::Socket::Type::STREAM,
                                      Gio::Socket::Protocol::DEFAULT, effective);
        acceptNext(state_);
    }
    ~TestListener() { state_->listener->close(); }

    const std::filesystem::path& path() const { return path_; }
    // Hands every later connection to `accept` on the main loop instead of queueing it.
    void onAccept(std::function<void(Glib::RefPtr<Gio::SocketConnection>)> accept) {
        state_->accept = std::move(accept);
    }
    Glib::RefPtr<Gio::SocketConnection> next() {
        EXPECT_TRUE(runLoopUntil([&] { return !state_->accepted.empty(); }));
        auto connection = state_->accepted.front();
        state_->accepted.pop_front();
        return connection;
    }

private:
    // Shared with the pending accept, which may finish after the listener is gone.
    struct State {
        Glib::RefPtr<Gio::SocketListener> listener = (Gio::init(), Gio::SocketListener::create());
        std::deque<Glib::RefPtr<Gio::SocketConnection>> accepted;
        std::function<void(Glib::RefPtr<Gio::SocketConnection>)> accept;
    };
    std::filesystem::path path_;
    std::shared_ptr<State> state_ = std::make_shared<State>();

    static void acceptNext(std::shared_ptr<State> state) {
        state->listener->accept_async([state](const Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                auto connection = state->listener->accept_finish(result);
                if (state->accept)
                    state->accept(std::move(connection));
                else
                    state->accepted.push_back(std::move(connection));
            } catch (const Glib::Error&) {
                return;  // closed
            }
            acceptNext(state);
        });
    }
};

}  // namespace lumbra::test
