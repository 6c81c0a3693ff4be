#include "Agent/ChatHost.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <type_traits>

#include <giomm/init.h>
#include <glibmm/main.h>

#include "Agent/AgentSocket.h"
#include "Chat/Library.h"
#include "Chat/ProjectFolder.h"
#include "Chat/Workspace.h"
#include "Remote/PairingOffer.h"
#include "Support/MainThread.h"
#include "Support/Paths.h"
#include "Support/SystemLog.h"

namespace lumbra {

namespace {

// Chat ids become Claude Code session ids and transcript file names: anything that is no
// UUID is refused before it gets that far.
bool isChatID(const std::string& id) { return UUID::isValid(id); }

// An event's socket line, or nothing when it can't be encoded: the event then goes to
// each client's channel, which reports that.
template <typename Encode>
std::optional<std::string> lineOrNothing(Encode&& encode) {
    try {
        return encode();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// The longest queue of connections waiting to be accepted that the system allows: bursts
// of clients (a few dozen MCP servers starting at once) wait there rather than being
// refused.
int systemBacklog() {
    auto text = readFile("/proc/sys/net/core/somaxconn", nullptr, 64);
    int value = 0;
    if (text) {
        auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (error != std::errc()) value = 0;
    }
    return value > 0 ? value : SOMAXCONN;
}

std::string hostName() {
    const char* name = g_get_host_name();
    return name && *name ? name : "Mac";
}

}  // namespace

ChatHost::ChatHost() : macName(hostName()) { Gio::init(); }

ChannelPeer::Channel::Limits ChatHost::defaultChannelLimits() {
    ChannelPeer::Channel::Limits limits;
    limits.maxValues = AgentRequest::valueLimit;
    limits.budget = std::make_shared<ChannelBudget>();
    return limits;
}

ChatHost::~ChatHost() {
    watchdog_.disconnect();
    stopListening();
    // Phones go with the link, before the runs and clients they could reach.
    if (relay_) {
        relay_->onPeer = nullptr;
        relay_->onPeerGone = nullptr;
        relay_->onChange = nullptr;
        relay_.reset();
    }
    // Updates of closing runs go nowhere now.
    for (auto& [id, run] : runs_) {
        run->onUpdate = nullptr;
        run->onLoaded = nullptr;
    }
    for (auto& [id, run] : runs_) run->close();
    runs_.clear();
    // Clients go before anything their callbacks could touch.
    channels_.clear();
}

void ChatHost::start(std::filesystem::path path, bool relay) {
    path_ = std::move(path);
    listen();
    watchdog_.disconnect();
    watchdog_ = Glib::signal_timeout().connect(
        [this] {
            checkSocket();
            return true;
        },
        static_cast<unsigned>(watchdogInterval.count()));
    if (relay) startRelay();
}

void ChatHost::stopAll() {
    for (auto& [id, run] : runs_) run->close();
    if (relay_) relay_->stop();
}

// --- Listening --------------------------------------------------------------------

void ChatHost::listen() {
    // The folder is private (0700) before the socket exists, so no other user can reach
    // the socket at any moment, not even before its own mode is set.
    AgentSocket::preparePrivateFolder(path_);
    auto address = AgentSocket::address(path_);
    stopListening();
    socketInode_.reset();
    ::unlink(path_.c_str());
    auto listener = Gio::SocketListener::create();
    listener->set_backlog(systemBacklog());
    Glib::RefPtr<Gio::SocketAddress> effective;
    try {
        listener->add_address(address, Gio::Socket::Type::STREAM, Gio::Socket::Protocol::DEFAULT, effective);
    } catch (const Glib::Error& error) {
        throw AgentSocketError(error.what());
    }
    listener_ = std::move(listener);
    acceptNext();
    // A bound and listening socket is ready at once.
    listenerReady();
}

void ChatHost::stopListening() {
    if (!listener_) return;
    // Connections already accepted stay open.
    listener_->close();
    listener_.reset();
}

void ChatHost::acceptNext() {
    auto listener = listener_;
    std::weak_ptr<ChatHost*> weak = self_;
    listener->accept_async([weak, listener](const Glib::RefPtr<Gio::AsyncResult>& result) {
        Glib::RefPtr<Gio::SocketConnection> connection;
        std::string failure;
        try {
            connection = listener->accept_finish(result);
        } catch (const Glib::Error& error) {
            failure = error.what();
        }
        auto self = weak.lock();
        // A listener that was closed or replaced takes nobody any more.
        if (!self || (*self)->listener_ != listener) return;
        ChatHost& host = **self;
        if (connection) {
            host.acceptTroubleTold_ = false;
            host.accept(connection);
            if (host.listener_ == listener) host.acceptNext();
            return;
        }
        // Out of file descriptors, say: trying again at once would spin. Rest, say so
        // once, and let the clients wait in the queue meanwhile.
        if (!host.acceptTroubleTold_) {
            host.acceptTroubleTold_ = true;
            SystemLog::write("Lumbra agent: can't take a new connection now: " + failure);
        }
        Glib::signal_timeout().connect_once(
            [weak, listener] {
                auto self = weak.lock();
                if (self && (*self)->listener_ == listener) (*self)->acceptNext();
            },
            static_cast<unsigned>(host.acceptPause.count()));
    });
}

void ChatHost::listenerReady() {
    ::chmod(path_.c_str(), 0600);
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0)
        socketInode_ = static_cast<std::uint64_t>(info.st_ino);
    else
        socketInode_.reset();
}

void ChatHost::checkSocket() {
    // Only a socket file that vanished after it was seen counts; another file at the path
    // is left alone, though its owner hears of it.
    struct stat info {};
    if (!socketInode_) return;
    if (::stat(path_.c_str(), &info) == 0) {
        if (static_cast<std::uint64_t>(info.st_ino) != *socketInode_ && onSocketTaken) {
            auto taken = onSocketTaken;
            taken();
        }
        return;
    }
    try {
        listen();
    } catch (const std::exception&) {
        // The next tick tries again while the folder can't be made; a listener that
        // can't be made leaves the watchdog idle and the connected clients served.
    }
}

// --- Clients ------------------------------------------------------------------------

void ChatHost::accept(const Glib::RefPtr<Gio::SocketConnection>& connection) {
    auto owned = std::make_unique<ChannelPeer>(connection, channelLimits);
    ChannelPeer* peer = owned.get();
    channels_.emplace(peer, std::move(owned));
    // The channel dies with the peer, and its callbacks with it, so neither the host nor
    // the peer is ever reached through a callback after it is gone.
    auto& channel = peer->channel();
    channel.setOnMessage([this, peer](AgentRequest request) { handle(request, *peer); });
    channel.setOnClose([this, peer] { forget(*peer); });
    channel.setOnReady([this, peer] { greet(*peer); });
    channel.start();
}

void ChatHost::greet(AgentPeer& peer) {
    peers_.insert(&peer);
    watching_[&peer].clear();
    for (const auto& [id, run] : runs_) {
        const bool pending = run->log().hasPending();
        if (!pending && !run->state().isWorking) continue;
        peer.send(AgentEvent{AgentEvent::Status{run->chat().id, pending ? ChatStatus::asking : ChatStatus::working,
                                                run->chat()}});
    }
}

void ChatHost::forget(AgentPeer& peer) {
    peers_.erase(&peer);
    watching_.erase(&peer);
    for (auto& [chatID, openers] : opening_) openers.erase(&peer);
    busy_.erase(&peer);
    // A job of its own still under way finishes on its own.
    files_.erase(&peer);
    // Calls it asked for are forgotten; calls only it could answer are answered now,
    // rather than left to the caller's time limit.
    for (auto it = browserCalls_.begin(); it != browserCalls_.end();) {
        auto& call = it->second;
        call.answerers.erase(&peer);
        if (call.asker == &peer) {
            it = browserCalls_.erase(it);
        } else if (call.answerers.empty()) {
            BrowserResult failed;
            failed.error = std::string(noAppError);
            call.asker->send(AgentEvent{AgentEvent::BrowserResult{it->first, failed}});
            it = browserCalls_.erase(it);
        } else {
            ++it;
        }
    }
    // Last: this may destroy the peer.
    channels_.erase(&peer);
}

void ChatHost::publish(const ChatUpdate& update, const ChatRun& run) {
    const std::string& chatID = run.chat().id;
    // Each event is encoded once, however many clients it goes to; it is built only for a
    // client that needs the event itself, or when it can't be encoded.
    bool encoded = false;
    std::optional<std::string> line;
    std::optional<AgentEvent> event;
    for (const auto& [peer, chats] : watching_) {
        if (!chats.contains(chatID) || !peers_.contains(peer)) continue;
        if (!encoded) {
            encoded = true;
            line = lineOrNothing([&] { return AgentEvent::updateLine(chatID, update); });
        }
        if (line && peer->sendLine(*line)) continue;
        if (!event) event = AgentEvent{AgentEvent::Update{chatID, update}};
        peer->send(*event);
    }
    ChatStatus status = run.status();
    auto last = lastStatus_.find(chatID);
    if (last != lastStatus_.end() && last->second == status && update.as<ChatOp>()) return;
    lastStatus_[chatID] = status;
    if (peers_.empty()) return;
    const AgentEvent statusEvent{AgentEvent::Status{chatID, status, run.chat()}};
    const auto statusLine = lineOrNothing([&] { return encodeLine(statusEvent); });
    for (AgentPeer* peer : peers_)
        if (!statusLine || !peer->sendLine(*statusLine)) peer->send(statusEvent);
}

// --- Requests -----------------------------------------------------------------------

void ChatHost::handle(const AgentRequest& request, AgentPeer& from) {
    if (auto busy = busy_.find(&from); busy != busy_.end()) {
        busy->second.waiting.push_back(request);
        return;
    }
    dispatch(request, from);
}

void ChatHost::dispatch(const AgentRequest& request, AgentPeer& from) {
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, AgentRequest::Open>) {
                if (!isChatID(r.chat.id) || !isProjectPath(r.project.path)) return;
                ChatRun& chatRun = run(r.chat, r.project);
                // A log still being read goes out when it is in, or says it waits.
                if (!chatRun.isLoaded()) {
                    opening_[r.chat.id].insert(&from);
                    return;
                }
                watching_[&from].insert(r.chat.id);
                from.send(AgentEvent{AgentEvent::Snapshot{r.chat.id, chatRun.state(), chatRun.log()}});
            } else if constexpr (std::is_same_v<R, AgentRequest::Send>) {
                if (!isChatID(r.chatID)) return;
                ChatRun* chatRun = existingRun(r.chatID);
                if (!chatRun) {
                    auto found = findChat(r.chatID);
                    if (!found) return;
                    chatRun = &run(found->second, found->first);
                }
                chatRun->send(r.text);
            } else if constexpr (std::is_same_v<R, AgentRequest::Answer>) {
                if (ChatRun* chatRun = existingRun(r.chatID)) chatRun->answer(r.requestID, r.decision);
            } else if constexpr (std::is_same_v<R, AgentRequest::Stop>) {
                if (ChatRun* chatRun = existingRun(r.chatID)) chatRun->stop();
            } else if constexpr (std::is_same_v<R, AgentRequest::SetPlanMode>) {
                if (ChatRun* chatRun = existingRun(r.chatID)) chatRun->setPlanMode(r.on);
            } else if constexpr (std::is_same_v<R, AgentRequest::Close>) {
                auto found = runs_.find(r.chatID);
                if (found == runs_.end()) return;
                // Out of the table first; its last updates still go out while it closes.
                std::unique_ptr<ChatRun> closing = std::move(found->second);
                runs_.erase(found);
                opening_.erase(r.chatID);
                closing->close();
                lastStatus_.erase(r.chatID);
            } else if constexpr (std::is_same_v<R, AgentRequest::Browser>) {
                browser(r, from);
            } else if constexpr (std::is_same_v<R, AgentRequest::BrowserResult>) {
                browserResult(r, from);
            } else if constexpr (std::is_same_v<R, AgentRequest::Workspace>) {
                from.send(AgentEvent{AgentEvent::Workspace{Workspace::load(Workspace::defaultURL())}});
            } else if constexpr (std::is_same_v<R, AgentRequest::ReadFile>) {
                // Files of the person's projects may be slow to reach, or huge: never on
                // the main loop.
                answerElsewhere(from, [request = r, workspace = Workspace::defaultURL()] {
                    AgentEvent::File reply{request.id, request.path, std::nullopt};
                    if (auto admitted = admittedPath(request.path, workspace))
                        if (auto bytes = lumbra::readFile(*admitted, nullptr, readFileLimit))
                            reply.data = Bytes(bytes->begin(), bytes->end());
                    return std::optional(AgentEvent{std::move(reply)});
                });
            } else if constexpr (std::is_same_v<R, AgentRequest::Library>) {
                answerElsewhere(from, [workspace = Workspace::defaultURL()] {
                    return std::optional(AgentEvent{
                        AgentEvent::Library{Library::items(Workspace::load(workspace).recentProjects())}});
                });
            } else if constexpr (std::is_same_v<R, AgentRequest::WritePlan>) {
                answerElsewhere(from, [request = r, workspace = Workspace::defaultURL()] {
                    writePlan(request, workspace);
                    return std::optional<AgentEvent>();
                });
            } else {
                static_assert(std::is_same_v<R, AgentRequest::Remote>);
                remote(r.command);
                from.send(AgentEvent{AgentEvent::Remote{remoteStatus()}});
            }
        },
        request.value);
}

void ChatHost::answerElsewhere(AgentPeer& from, std::function<std::optional<AgentEvent>()> work) {
    const std::uint64_t job = ++jobs_;
    busy_[&from].job = job;
    holdChannel(from, true);
    std::weak_ptr<ChatHost*> weak = self_;
    AgentPeer* peer = &from;
    auto& queue = files_[peer];
    if (!queue) queue = std::make_unique<BackgroundQueue>();
    queue->post([weak, peer, job, work = std::move(work)] {
        auto answer = std::make_shared<std::optional<AgentEvent>>(work());
        runOnMain([weak, peer, job, answer] {
            if (auto self = weak.lock()) (*self)->finished(peer, job, std::move(*answer));
        });
    });
}

void ChatHost::finished(AgentPeer* peer, std::uint64_t job, std::optional<AgentEvent> answer) {
    // A client that went meanwhile is no longer in the table, and a later one that took
    // its address waits for another job.
    auto busy = busy_.find(peer);
    if (busy == busy_.end() || busy->second.job != job) return;
    auto waiting = std::move(busy->second.waiting);
    busy_.erase(busy);
    if (answer) peer->send(*answer);
    while (!waiting.empty()) {
        AgentRequest next = std::move(waiting.front());
        waiting.pop_front();
        dispatch(next, *peer);
        if (auto again = busy_.find(peer); again != busy_.end()) {
            // Busy once more: the rest waits behind the new job.
            for (auto& request : waiting) again->second.waiting.push_back(std::move(request));
            return;
        }
        if (!channels_.contains(peer) && !peers_.contains(peer)) return;  // it went meanwhile
    }
    holdChannel(*peer, false);
}

void ChatHost::holdChannel(AgentPeer& peer, bool hold) {
    auto found = channels_.find(&peer);
    if (found == channels_.end()) return;
    if (hold)
        found->second->channel().hold();
    else
        found->second->channel().release();
}

ChatRun& ChatHost::run(const Chat& chat, const Project& project) {
    if (ChatRun* existing = existingRun(chat.id)) return *existing;
    auto created = std::make_unique<ChatRun>(chat, project);
    ChatRun* chatRun = created.get();
    chatRun->systemPrompt = ProjectFolder::systemPrompt();
    chatRun->mcpExecutable = mcpExecutable;
    chatRun->closeGrace = closeGrace;
    // The run never outlives the host's use of it: the host closes it and clears this
    // callback before letting go.
    chatRun->onUpdate = [this, chatRun](const ChatUpdate& update) { publish(update, *chatRun); };
    chatRun->onLoaded = [this, chatRun] { loaded(*chatRun); };
    runs_.emplace(chat.id, std::move(created));
    return *chatRun;
}

void ChatHost::loaded(const ChatRun& run) {
    const std::string& chatID = run.chat().id;
    if (auto openers = opening_.extract(chatID))
        for (AgentPeer* peer : openers.mapped()) watching_[peer].insert(chatID);
    const AgentEvent snapshot{AgentEvent::Snapshot{chatID, run.state(), run.log()}};
    for (const auto& [peer, chats] : watching_)
        if (chats.contains(chatID)) peer->send(snapshot);
}

ChatRun* ChatHost::existingRun(const std::string& chatID) const {
    if (!isChatID(chatID)) return nullptr;
    auto found = runs_.find(chatID);
    return found == runs_.end() ? nullptr : found->second.get();
}

ChatRun* ChatHost::runFor(const std::string& chatID) const { return existingRun(chatID); }

std::optional<std::pair<Project, Chat>> ChatHost::findChat(const std::string& chatID) {
    auto workspace = Workspace::load(Workspace::defaultURL());
    for (const auto& chat : workspace.chats) {
        if (chat.id != chatID) continue;
        for (const auto& project : workspace.projects)
            if (project.id == chat.projectID)
                return isProjectPath(project.path) ? std::optional(std::pair{project, chat}) : std::nullopt;
        return std::nullopt;
    }
    return std::nullopt;
}

// --- Browser calls --------------------------------------------------------------------

void ChatHost::browser(const AgentRequest::Browser& call, AgentPeer& from) {
    // Only MCP servers ask for browser calls, and only the app carries them out: a client
    // that has asked for one is never sent one.
    if (auto own = channels_.find(&from); own != channels_.end()) own->second->callsBrowser = true;
    BrowserCall record{&from, {}};
    for (const auto& [identity, peer] : channels_)
        if (identity != &from && !peer->callsBrowser) record.answerers.insert(identity);
    if (record.answerers.empty()) {
        BrowserResult failed;
        failed.error = std::string(noAppError);
        from.send(AgentEvent{AgentEvent::BrowserResult{call.id, failed}});
        return;
    }
    AgentEvent event{call};
    for (AgentPeer* answerer : record.answerers) answerer->send(event);
    browserCalls_[call.id] = std::move(record);
}

void ChatHost::browserResult(const AgentRequest::BrowserResult& answer, AgentPeer& from) {
    auto found = browserCalls_.find(answer.id);
    // Only a client that was sent the call may answer it; the first answer wins.
    if (found == browserCalls_.end() || !found->second.answerers.contains(&from)) return;
    AgentPeer* asker = found->second.asker;
    browserCalls_.erase(found);
    asker->send(AgentEvent{answer});
}

// --- Remote Control ---------------------------------------------------------------

void ChatHost::startRelay() {
    remoteFile_.emplace(RemoteState::fileURL());
    RemoteState state = remoteFile_->load();
    const bool enabled = state.enabled;
    relay_ = RelayLink::make(std::move(state), macName,
                             [this](const RemoteState& changed) { saveRemoteState(changed); });
    // The link lives no longer than the host (the destructor clears these first), and a
    // phone no longer than the link's table of connections.
    relay_->onPeer = [this](RemotePeer& phone) {
        phone.onRequest = [this, &phone](const AgentRequest& request) { handle(request, phone); };
        greet(phone);
    };
    relay_->onPeerGone = [this](RemotePeer& phone) { forget(phone); };
    relay_->onChange = [this] { broadcastRemoteStatus(); };
    // What waits for the relay is bounded like a client's answers, within the same budget.
    relay_->queueLimits = channelLimits;
    if (enabled) relay_->start();
}

void ChatHost::saveRemoteState(const RemoteState& state) {
    if (!remoteFile_) return;
    saveProblem_ = remoteFile_->save(state);
    // The state in memory stays in force and is written again at the next change.
    if (saveProblem_) SystemLog::write("Lumbra agent: couldn't save the Remote Control state: " + *saveProblem_);
}

void ChatHost::remote(const RemoteCommand& command) {
    if (!relay_) return;
    RelayLink& link = *relay_;
    auto changed = [&] {
        link.save();
        link.pushAccess();
        if (link.onChange) link.onChange();
    };
    if (const auto* enable = command.as<RemoteCommand::Enable>()) {
        const bool moved = enable->relayURL != link.state.relayURL;
        link.state.enabled = true;
        link.state.relayURL = enable->relayURL;
        changed();
        if (moved) link.stop();
        link.start();
    } else if (command.as<RemoteCommand::Disable>()) {
        link.state.enabled = false;
        changed();
        link.stop();
    } else if (command.as<RemoteCommand::NewOffer>()) {
        link.state.newOffer(macName, Date::now());
        changed();
    } else if (const auto* unpair = command.as<RemoteCommand::Unpair>()) {
        std::erase_if(link.state.phones, [&](const PairedPhone& phone) { return phone.id == unpair->phoneID; });
        changed();
    }
}

RemoteStatus ChatHost::remoteStatus() const {
    RemoteStatus status;
    // Without a link: what a fresh state shows (off, the default relay, nobody paired).
    std::optional<RemoteState> fresh;
    if (!relay_) fresh.emplace();
    const RemoteState& state = relay_ ? relay_->state : *fresh;
    status.enabled = state.enabled;
    status.relayURL = state.relayURL;
    status.linked = relay_ && relay_->isLinked();
    status.phones = state.phones;
    if (state.offerSecret) status.offer = state.offerURL(*state.offerSecret, macName, Date::now());
    if (relay_ && state.enabled) status.problem = relay_->problem();
    // A state that can't be saved is lost at the next start: that shows, on or off.
    if (saveProblem_) status.problem = saveProblem_;
    return status;
}

void ChatHost::broadcastRemoteStatus() {
    AgentEvent event{AgentEvent::Remote{remoteStatus()}};
    for (const auto& [identity, peer] : channels_) peer->send(event);
}

// --- Files --------------------------------------------------------------------------

bool ChatHost::isProjectPath(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> ChatHost::admittedPath(std::string_view path) {
    return admittedPath(path, Workspace::defaultURL());
}

std::optional<std::filesystem::path> ChatHost::admittedPath(std::string_view path,
                                                            const std::filesystem::path& workspaceFile) {
    // Only absolute paths, and none that a zero byte would cut short when opened.
    if (!isProjectPath(path)) return std::nullopt;
    const std::string named = standardizedPath(path);
    const std::string target = canonicalPath(named);
    auto projects = Workspace::load(workspaceFile).projects;
    // The project the path names goes first: only a path that reaches a support folder by
    // another way looks into the other projects' folders, any of which may hang.
    std::stable_partition(projects.begin(), projects.end(), [&](const Project& project) {
        return isInside(named, standardizedPath(ProjectFolder(project.url()).root().string()));
    });
    for (const auto& project : projects) {
        ProjectFolder folder(project.url());
        // A support folder that is a link could lead anywhere.
        if (folder.rootIsLink()) continue;
        const std::string root = canonicalPath(standardizedPath(folder.root().string()));
        if (isInside(target, root)) return std::filesystem::path(target);
    }
    return std::nullopt;
}

void ChatHost::writePlan(const AgentRequest::WritePlan& request, const std::filesystem::path& workspace) {
    auto admitted = admittedPath(request.path, workspace);
    if (!admitted || admitted->extension() != ".md") return;
    try {
        rewriteFile(*admitted, request.text);
    } catch (const std::exception&) {
        // A plan that can't be written leaves no trace; the asker gets no answer either way.
    }
}

}  // namespace lumbra
