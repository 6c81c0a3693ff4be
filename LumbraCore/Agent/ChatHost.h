#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <giomm/socketconnection.h>
#include <giomm/socketlistener.h>
#include <sigc++/connection.h>

#include "Agent/AgentPeer.h"
#include "Agent/AgentRequest.h"
#include "Agent/ChannelPeer.h"
#include "Chat/ChatStatus.h"
#include "Claude/ChatRun.h"
#include "Remote/RelayLink.h"
#include "Remote/RemoteStateFile.h"
#include "Remote/RemoteStatus.h"
#include "Support/BackgroundQueue.h"

namespace lumbra {

// The agent's host of chats: it owns every chat run and every local client on the
// agent socket, and routes between them. Runs on the main loop only.
//
// A chat's updates go to the clients that opened it; its status, with the chat record,
// goes to every greeted client whenever the status changes and with every state update;
// a newly greeted client gets the status of every busy chat.
//
// Paired phones join through the relay link as peers beside the local clients, once
// admitted; they get what a greeted local client gets, except the Remote Control status
// broadcasts and browser commands.
class ChatHost {
public:
    // What a browser call answers at once when no app is connected to carry it out.
    static constexpr std::string_view noAppError =
        "Lumbra isn't open, so its browser can't be used. Ask the person to open Lumbra.";

    ChatHost();
    // Closes the runs that are still open (their updates go nowhere any more) and stops
    // listening.
    ~ChatHost();
    ChatHost(const ChatHost&) = delete;
    ChatHost& operator=(const ChatHost&) = delete;

    // Listens on `path` (the socket mode 0600, inside a folder of mode 0700) and starts
    // the watchdog that listens again when the socket file is gone. Throws
    // AgentSocketError when it can't listen; then nothing is started. With `relay` it
    // creates the relay link, which connects when the stored state says Remote Control
    // is on.
    void start(std::filesystem::path path, bool relay);
    // Closes every run and stops the relay link; called when the agent is about to end.
    void stopAll();

    // The longest file `readFile` answers with: its Base64 text still fits in one line.
    static constexpr std::size_t readFileLimit = std::size_t{32} << 20;
    // The computer's name as the relay and phones see it.
    std::string macName;
    // Loads the Remote Control state and creates the relay link, connecting it when
    // Remote Control is on.
    void startRelay();
    // Carries out one Remote Control command; nothing without a relay link.
    void remote(const RemoteCommand& command);
    // The Remote Control status as the app shows it.
    RemoteStatus remoteStatus() const;
    // Sends the Remote Control status to every local client, greeted or not; never to
    // phones.
    void broadcastRemoteStatus();
    // The relay link, once startRelay has run.
    RelayLink* relay() const { return relay_.get(); }

    // The agent's own executable, named in the MCP configuration of every run created
    // afterwards. Set before start.
    std::optional<std::string> mcpExecutable;
    // How often the watchdog looks for the socket file. Set before start.
    std::chrono::milliseconds watchdogInterval{5000};
    // The grace every run gets for its Claude Code to end when asked (ChatRun::closeGrace).
    std::chrono::milliseconds closeGrace{5000};
    // How long accepting rests after a failure (out of file descriptors, say) before it
    // tries again.
    std::chrono::milliseconds acceptPause{100};
    // Bounds of every accepted connection, with one budget for all of them together.
    // Set before start.
    ChannelPeer::Channel::Limits channelLimits = defaultChannelLimits();
    // Told when the watchdog finds another socket file where this host's was: a newer
    // host has taken the path.
    std::function<void()> onSocketTaken;

    // Carries out one request of `from`. A request naming a chat by an id that is no
    // UUID, for a chat without a run, or for a path outside every project's support
    // folder is dropped without reply.
    void handle(const AgentRequest& request, AgentPeer& from);
    // Adds a client to the status fan-out and sends it the status of every busy chat.
    // The peer must stay alive until it is forgotten.
    void greet(AgentPeer& peer);
    // Drops every trace of a client, and the browser calls it asked for.
    void forget(AgentPeer& peer);

    // The canonical path of a file strictly inside the ".lumbra" folder of a project of
    // the workspace file, or nothing. A ".lumbra" that is a symbolic link admits nothing.
    static std::optional<std::filesystem::path> admittedPath(std::string_view path);
    // The same with the workspace file named.
    static std::optional<std::filesystem::path> admittedPath(std::string_view path, const std::filesystem::path& workspace);
    // Whether a project's path can be a working folder for Claude Code: absolute, and
    // without a NUL byte that would cut it short.
    static bool isProjectPath(std::string_view path);
    static ChannelPeer::Channel::Limits defaultChannelLimits();

    const std::filesystem::path& path() const { return path_; }
    bool isListening() const { return static_cast<bool>(listener_); }
    std::size_t clientCount() const { return channels_.size(); }
    std::size_t pendingBrowserCalls() const { return browserCalls_.size(); }
    // The run of a chat, or null.
    ChatRun* runFor(const std::string& chatID) const;

private:
    // A browser call in flight: who asked, and who was sent the command and so may
    // answer it.
    struct BrowserCall {
        AgentPeer* asker = nullptr;
        std::set<AgentPeer*> answerers;
    };

    std::map<std::string, std::unique_ptr<ChatRun>> runs_;
    std::unordered_set<AgentPeer*> peers_;  // greeted clients
    std::unordered_map<AgentPeer*, std::unique_ptr<ChannelPeer>> channels_;
    std::unordered_map<AgentPeer*, std::set<std::string>> watching_;
    std::unordered_map<std::string, ChatStatus> lastStatus_;
    std::unordered_map<std::string, BrowserCall> browserCalls_;
    // A client whose file request is being served off the main loop: its later
    // requests wait, in order, so it gets its answers in the order it asked. Each client's
    // file requests run on a thread of its own: a folder that hangs holds only the client
    // that asked into it.
    struct Busy {
        std::uint64_t job = 0;
        std::deque<AgentRequest> waiting;
    };
    std::unordered_map<AgentPeer*, Busy> busy_;
    // The clients that opened a chat whose log is still being read, by chat id: they
    // watch it, and get its snapshot, once the log can be shown.
    std::unordered_map<std::string, std::set<AgentPeer*>> opening_;
    std::uint64_t jobs_ = 0;
    std::unordered_map<AgentPeer*, std::unique_ptr<BackgroundQueue>> files_;
    Glib::RefPtr<Gio::SocketListener> listener_;
    std::filesystem::path path_;
    std::optional<std::uint64_t> socketInode_;
    sigc::connection watchdog_;
    bool acceptTroubleTold_ = false;
    // Held weakly by callbacks that may come after the host is gone.
    std::shared_ptr<ChatHost*> self_ = std::make_shared<ChatHost*>(this);
    std::shared_ptr<RelayLink> relay_;
    std::optional<RemoteStateFile> remoteFile_;
    std::optional<std::string> saveProblem_;  // why the last save of the remote state failed

    void listen();
    void stopListening();
    void listenerReady();
    void checkSocket();
    void acceptNext();
    void accept(const Glib::RefPtr<Gio::SocketConnection>& connection);
    void publish(const ChatUpdate& update, const ChatRun& run);
    void dispatch(const AgentRequest& request, AgentPeer& from);
    // Runs `work` off the main loop and sends its event, if any, to `from`, which
    // meanwhile sends nothing more that is handled.
    void answerElsewhere(AgentPeer& from, std::function<std::optional<AgentEvent>()> work);
    void finished(AgentPeer* peer, std::uint64_t job, std::optional<AgentEvent> answer);
    void holdChannel(AgentPeer& peer, bool hold);

    ChatRun& run(const Chat& chat, const Project& project);
    // Sends the run's log, replaced whole, to those who watch or opened its chat.
    void loaded(const ChatRun& run);
    ChatRun* existingRun(const std::string& chatID) const;
    static std::optional<std::pair<Project, Chat>> findChat(const std::string& chatID);

    void browser(const AgentRequest::Browser& call, AgentPeer& from);
    void browserResult(const AgentRequest::BrowserResult& answer, AgentPeer& from);
    static void writePlan(const AgentRequest::WritePlan& request, const std::filesystem::path& workspace);

    void saveRemoteState(const RemoteState& state);
};

}  // namespace lumbra
