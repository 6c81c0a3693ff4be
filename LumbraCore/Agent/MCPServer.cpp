#include "Agent/MCPServer.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include <glibmm/init.h>
#include <glibmm/main.h>

#include "Agent/AgentSocket.h"
#include "Claude/LumbraTools.h"
#include "Support/MainThread.h"
#include "Support/Settings.h"

namespace lumbra {

namespace {

constexpr const char* defaultProtocolVersion = "2025-06-18";
constexpr int methodNotFound = -32601;

BrowserResult failure(std::string text) { return BrowserResult{std::nullopt, std::nullopt, std::move(text)}; }

// One whole line on standard output, straight to the descriptor so the client gets it at once.
void writeLine(const std::string& line) {
    std::string bytes = line + "\n";
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the client has gone; its end of input ends us
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Hands every line of standard input to `handle` on the main loop, in order, then ends
// the process there once those lines are handled.
void readStandardInput(std::function<void(std::string)> handle) {
    std::string buffer;
    char chunk[64 * 1024];
    auto deliver = [&](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        runOnMain([handle, line = std::move(line)] { handle(line); });
    };
    for (;;) {
        ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
            deliver(buffer.substr(start, end - start));
            start = end + 1;
        }
        buffer.erase(0, start);
    }
    if (!buffer.empty()) deliver(std::move(buffer));
    runOnMain([] { _exit(0); });
}

}  // namespace

MCPServer::MCPServer(std::string project, std::filesystem::path socketPath, Writer write,
                     std::chrono::milliseconds wait)
    : project_(std::move(project)), socketPath_(std::move(socketPath)), write_(std::move(write)), wait_(wait) {}

std::function<void()> MCPServer::weakly(std::function<void(MCPServer&)> body) const {
    std::weak_ptr<MCPServer*> weak = self_;
    return [weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(**self);
    };
}

void MCPServer::handle(std::string_view line) {
    auto message = JSONValue::parse(line);
    if (!message || !message->object()) return;
    const std::string* method = (*message)["method"].stringIf();
    if (!method) return;
    const JSONValue& id = (*message)["id"];
    const JSONValue& params = (*message)["params"];

    if (*method == "initialize") {
        const std::string* version = params["protocolVersion"].stringIf();
        respond(id, JSONValue::object({{"protocolVersion", version ? *version : defaultProtocolVersion},
                                       {"capabilities", JSONValue::object({{"tools", JSONValue::Object{}}})},
                                       {"serverInfo", JSONValue::object({{"name", "lumbra"}, {"version", "0.1.0"}})}}));
    } else if (*method == "tools/list") {
        JSONValue::Array tools;
        for (const auto& tool : LumbraTools::tools())
            tools.push_back(JSONValue::object(
                {{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.schema}}));
        respond(id, JSONValue::object({{"tools", JSONValue(std::move(tools))}}));
    } else if (*method == "ping") {
        respond(id, JSONValue::Object{});
    } else if (*method == "tools/call") {
        call(id, params);
    } else if (!id.isNull()) {
        fail(id, "No method " + *method);
    }
}

void MCPServer::respond(const JSONValue& id, JSONValue result) {
    write_(JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}).line());
}

void MCPServer::fail(const JSONValue& id, const std::string& message) {
    write_(JSONValue::object(
               {{"jsonrpc", "2.0"},
                {"id", id},
                {"error", JSONValue::object({{"code", methodNotFound}, {"message", message}})}})
               .line());
}

void MCPServer::call(const JSONValue& id, const JSONValue& params) {
    const std::string* named = params["name"].stringIf();
    std::string name = named ? *named : std::string();
    // A member that is missing reads as null, which no tool with arguments accepts.
    auto command = LumbraTools::command(name, params["arguments"]);
    if (!command) {
        respond(id, LumbraTools::content(failure("No tool " + name + ", or its arguments are missing.")));
        return;
    }
    // The tools run without asking the person, so they reach no file outside the project.
    if (const auto* open = command->as<BrowserCommand::Open>()) {
        if (auto refusal = LumbraTools::refusalToOpen(open->url, project_)) {
            respond(id, LumbraTools::content(failure(*refusal)));
            return;
        }
    }
    std::string callID = std::to_string(getpid()) + "-" + std::to_string(++calls_);
    waiting_.insert_or_assign(callID, id);
    send(AgentRequest::Browser{callID, project_, std::move(*command)});
    startTimer(callID);
}

void MCPServer::startTimer(const std::string& callID) {
    Glib::signal_timeout().connect_once(weakly([callID](MCPServer& self) {
                                            // A request that never went out must not run after
                                            // its call was answered.
                                            std::erase_if(self.queued_, [&](const auto& request) {
                                                return request.id == callID;
                                            });
                                            self.answer(callID, failure("Lumbra didn't answer in time."));
                                        }),
                                        static_cast<unsigned>(wait_.count()));
}

bool MCPServer::answer(const std::string& callID, const BrowserResult& result) {
    auto entry = waiting_.find(callID);
    if (entry == waiting_.end()) return false;
    JSONValue id = std::move(entry->second);
    waiting_.erase(entry);
    respond(id, LumbraTools::content(result));
    return true;
}

void MCPServer::send(AgentRequest::Browser request) {
    if (connected_ && channel_) {
        channel_->send(AgentRequest{std::move(request)});
        return;
    }
    queued_.push_back(std::move(request));
    connect();
}

void MCPServer::connect() {
    if (channel_) return;
    channel_ = Channel::connect(socketPath_);
    channel_->setOnReady(weakly([](MCPServer& self) {
        self.connected_ = true;
        for (auto& request : self.queued_) self.channel_->send(AgentRequest{std::move(request)});
        self.queued_.clear();
    }));
    std::weak_ptr<MCPServer*> weak = self_;
    channel_->setOnMessage([weak](AgentEvent event) {
        if (auto self = weak.lock()) (*self)->receive(event);
    });
    channel_->setOnClose(weakly([](MCPServer& self) { self.connectionClosed(); }));
    channel_->start();
}

void MCPServer::receive(const AgentEvent& event) {
    // The host also sends status and remote events to every client, and browser calls of
    // other MCP servers: only answers to our own calls count.
    if (const auto* result = event.as<AgentEvent::BrowserResult>()) answer(result->id, result->result);
}

void MCPServer::connectionClosed() {
    connected_ = false;
    channel_.reset();
    // Every waiting call is answered now, so the requests that never reached the agent
    // are dropped: sent on a later connection they would drive the browser for a call
    // the assistant was told had failed.
    queued_.clear();
    auto answered = std::move(waiting_);
    waiting_.clear();
    for (auto& [callID, id] : answered)
        respond(id, LumbraTools::content(failure("Lumbra's helper isn't running.")));
}

void MCPServer::runForever(const std::string& project) {
    Glib::init();
    auto loop = Glib::MainLoop::create();
    // Lives until the process ends: the reader thread hands it lines to the very end.
    static MCPServer server(project, AgentSocket::path(), writeLine, shorterWaitSetting(MCPServer::waitVariable, MCPServer::defaultWait));
    std::thread([] { readStandardInput([](const std::string& line) { server.handle(line); }); }).detach();
    loop->run();
    _exit(0);
}

}  // namespace lumbra
