#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/LineChannel.h"
#include "Support/JSONValue.h"

namespace lumbra {

// The MCP server Claude Code starts for one project ("lumbra-agent --mcp --project
// DIR"): JSON-RPC 2.0, one message per line. It answers the handshake and the tool list
// itself and forwards every tool call as a `browser` request to the running agent, one
// more client of the agent socket, connecting on the first call and again after a close.
// Main loop only.
class MCPServer {
public:
    using Writer = std::function<void(const std::string& line)>;
    static constexpr std::chrono::milliseconds defaultWait{60'000};
    // The name of the environment variable that shortens the wait for an answer in
    // MCP mode (whole milliseconds, 1 to 60000), for tests of the time limit.
    static constexpr const char* waitVariable = "LUMBRA_MCP_WAIT_MS";

    // `write` takes one answer line without its line feed. `wait` is how long a tool call
    // waits for the app's answer.
    MCPServer(std::string project, std::filesystem::path socketPath, Writer write,
              std::chrono::milliseconds wait = defaultWait);
    MCPServer(const MCPServer&) = delete;
    MCPServer& operator=(const MCPServer&) = delete;

    // Reads one JSON-RPC message and acts on it; a line that is no object with a text
    // "method" is ignored.
    void handle(std::string_view line);

    // The whole MCP mode of the process for `project`: answers on standard output,
    // requests from standard input read on a thread of its own, and the agent socket
    // of this user. Ends the process with status 0 at the end of standard input, once
    // the lines read before it are handled; calls still waiting are abandoned.
    [[noreturn]] static void runForever(const std::string& project);

private:
    using Channel = LineChannel<AgentEvent, AgentRequest>;

    std::string project_;
    std::filesystem::path socketPath_;
    std::unique_ptr<Channel> channel_;
    bool connected_ = false;
    std::vector<AgentRequest::Browser> queued_;  // waiting for a ready connection, oldest first
    std::map<std::string, JSONValue, std::less<>> waiting_;  // call id → the client's JSON-RPC id
    std::int64_t calls_ = 0;
    Writer write_;
    std::chrono::milliseconds wait_;
    // Held weakly by the timers and channel callbacks, so none outlives the server.
    std::shared_ptr<MCPServer*> self_ = std::make_shared<MCPServer*>(this);

    void respond(const JSONValue& id, JSONValue result);
    void fail(const JSONValue& id, const std::string& message);
    void call(const JSONValue& id, const JSONValue& params);
    // Answers a waiting call once; false when it no longer waits.
    bool answer(const std::string& callID, const BrowserResult& result);
    void send(AgentRequest::Browser request);
    void connect();
    void receive(const AgentEvent& event);
    void connectionClosed();
    void startTimer(const std::string& callID);
    // Runs `body` with the server when it still exists.
    std::function<void()> weakly(std::function<void(MCPServer&)> body) const;
};

}  // namespace lumbra
