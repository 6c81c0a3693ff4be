#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/ChatMirror.h"
#include "Agent/LineChannel.h"
#include "Chat/ChatStatus.h"
#include "Model/Timer.h"
#include "Remote/RemoteStatus.h"
#include "Support/Observed.h"

namespace lumbra {

// The app's one connection to the agent, which owns every running chat. Keeps a mirror
// of each chat the app has opened, the status of every chat the agent reports and the
// last Remote Control status; answers the assistant's browser commands through the
// app's handler; holds requests while disconnected; reconnects for the life of the app
// and starts the agent when nothing listens. Main loop only. Made by `create`, owned by
// the app model; everything it hands out holds it weakly.
class AgentClient : public std::enable_shared_from_this<AgentClient> {
public:
    using BrowserReply = std::function<void(BrowserResult)>;

    struct Options {
        std::filesystem::path socketPath;
        // Starts the agent program; throws with the reason when it can't.
        std::function<void()> launch;
        Timer timer;
    };

    static std::shared_ptr<AgentClient> create(Options options);
    AgentClient(const AgentClient&) = delete;
    AgentClient& operator=(const AgentClient&) = delete;

    // The last status the agent reported for each chat id; the app model removes the
    // entry of a chat it deletes.
    Observed<std::map<std::string, ChatStatus>> statuses;
    // True from the connection's ready until its close.
    Observed<bool> isConnected;
    // The last Remote Control status; absent until the agent first reports one.
    Observed<std::optional<RemoteStatus>> remote;
    // Why the agent can't be reached, once a launch of it has failed: the launch's error,
    // what stands in the way of its socket, or that nothing answers there. Absent before
    // and again once a connection is ready.
    Observed<std::optional<std::string>> startProblem;
    // The queue of requests waiting for a connection grew or was sent.
    sigc::signal<void()> queueChanged;

    // Installed once by the app model before `connect`. `onBrowser` must answer every
    // command exactly once, a failure being a result carrying an error.
    std::function<void(const Chat&)> onChat;
    std::function<void(const std::string& chatID, const ClaudePermissionRequest&)> onPlanAsked;
    std::function<void(const std::string& projectPath, const BrowserCommand&, BrowserReply)> onBrowser;

    // Starts a connection unless there is one.
    void connect();
    // Sends now while connected, else queues in order. Nothing is dropped here.
    void send(const AgentRequest& request);
    // The chat's mirror; the first call makes it and asks the agent to open the chat.
    std::shared_ptr<ChatMirror> mirror(const Chat& chat, const Project& project);

    const std::map<std::string, std::shared_ptr<ChatMirror>>& mirrors() const { return mirrors_; }
    // Drops the chat's mirror (silently) and its status (announced).
    void forget(const std::string& chatID);

    const std::vector<AgentRequest>& queued() const { return queued_; }
    // The texts of the messages to `chatID` among `queued`, oldest first.
    static std::vector<std::string> waitingMessages(const std::vector<AgentRequest>& queued, const std::string& chatID);
    // Connections closed since the last one became ready.
    int attempts() const { return attempts_; }

    // Makes the agent a login item unless it is one already; a failure is only logged.
    // `agent` gives the agent program's absolute path.
    static void registerLoginItem(const std::function<std::filesystem::path()>& agent);

private:
    using Channel = LineChannel<AgentEvent, AgentRequest>;

    explicit AgentClient(Options options);

    Options options_;
    std::unique_ptr<Channel> channel_;
    std::map<std::string, std::shared_ptr<ChatMirror>> mirrors_;
    std::vector<AgentRequest> queued_;
    int attempts_ = 0;
    // Connections since the last ready that failed before becoming ready: nothing
    // listened. Only these start the agent.
    int failedConnects_ = 0;

    void ready();
    void receive(AgentEvent event);
    void closed();
    void launchAgent();
    void answerBrowser(const AgentEvent::Browser& call);
    void setStatus(const std::string& chatID, ChatStatus status);
    void planAsked(const std::string& chatID, const ClaudePermissionRequest& request);
};

}  // namespace lumbra
