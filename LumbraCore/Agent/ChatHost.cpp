#include "Agent/ChatHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

#include <giomm/init.h>
#include <glibmm/main.h>

#include "Agent/AgentSocket.h"
#include "Chat/Library.h"
#include "Chat/ProjectFolder.h"
#include "Chat/Workspace.h"
#include "Support/Paths.h"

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

}  // namespace

ChatHost::ChatHost() { Gio::init(); }

ChatHost::~ChatHost() {
    watchdog_.disconnect();
    stopListening();
    // Updates of closing runs go nowhere now.
    for (auto& [id, run] : runs_) run->onUpdate = nullptr;
    for (auto& [id, run] : runs_) run->close();
    runs_.clear();
    // Clients go before anything their callbacks could touch.
    channels_.clear();
}

void ChatHost::start(std::filesystem::path path, bool /*relay*/) {
    // Remote Control (the relay link and its phones) joins the host later; `relay` is
    // accepted so the agent program can ask for it already.
    path_ = std::move(path);
    listen();
    watchdog_.disconnect();
    watchdog_ = Glib::signal_timeout().connect(
        [this] {
            checkSocket();
            return true;
        },
        static_cast<unsigned>(watchdogInterval.count()));
}

void ChatHost::stopAll() {
    for (auto& [id, run] : runs_) run->close();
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
    auto service = Gio::SocketService::create();
    Glib::RefPtr<Gio::SocketAddress> effective;
    try {
        service->add_address(address, Gio::Socket::Type::STREAM, Gio::Socket::Protocol::DEFAULT, effective);
    } catch (const Glib::Error& error) {
        throw AgentSocketError(error.what());
    }
    service->signal_incoming().connect(
        [this](const Glib::RefPtr<Gio::SocketConnection>& connection, const Glib::RefPtr<Glib::Object>&) {
            accept(connection);
            return true;
        },
        false);
    service->start();
    service_ = std::move(service);
    // A bound and listening socket is ready at once.
    listenerReady();
}

void ChatHost::stopListening() {
    if (!service_) return;
    // Connections already accepted stay open.
    service_->stop();
    service_->close();
    service_.reset();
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
    // is left alone.
    struct stat info {};
    if (!socketInode_ || ::stat(path_.c_str(), &info) == 0) return;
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
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, AgentRequest::Open>) {
                if (!isChatID(r.chat.id)) return;
                ChatRun& chatRun = run(r.chat, r.project);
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
                closing->close();
                lastStatus_.erase(r.chatID);
            } else if constexpr (std::is_same_v<R, AgentRequest::Browser>) {
                browser(r, from);
            } else if constexpr (std::is_same_v<R, AgentRequest::BrowserResult>) {
                browserResult(r, from);
            } else if constexpr (std::is_same_v<R, AgentRequest::Workspace>) {
                from.send(AgentEvent{AgentEvent::Workspace{Workspace::load(Workspace::defaultURL())}});
            } else if constexpr (std::is_same_v<R, AgentRequest::ReadFile>) {
                readFile(r, from);
            } else if constexpr (std::is_same_v<R, AgentRequest::Library>) {
                auto workspace = Workspace::load(Workspace::defaultURL());
                from.send(AgentEvent{AgentEvent::Library{Library::items(workspace.recentProjects())}});
            } else if constexpr (std::is_same_v<R, AgentRequest::WritePlan>) {
                writePlan(r);
            } else {
                static_assert(std::is_same_v<R, AgentRequest::Remote>);
                // Remote Control, and with it the answer to `remote`, comes with the
                // relay link; until then the request is dropped.
            }
        },
        request.value);
}

ChatRun& ChatHost::run(const Chat& chat, const Project& project) {
    if (ChatRun* existing = existingRun(chat.id)) return *existing;
    auto created = std::make_unique<ChatRun>(chat, project);
    ChatRun* chatRun = created.get();
    chatRun->systemPrompt = ProjectFolder::systemPrompt();
    chatRun->mcpExecutable = mcpExecutable;
    // The run never outlives the host's use of it: the host closes it and clears this
    // callback before letting go.
    chatRun->onUpdate = [this, chatRun](const ChatUpdate& update) { publish(update, *chatRun); };
    runs_.emplace(chat.id, std::move(created));
    return *chatRun;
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
            if (project.id == chat.projectID) return std::pair{project, chat};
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

// --- Files --------------------------------------------------------------------------

std::optional<std::filesystem::path> ChatHost::admittedPath(std::string_view path) {
    // Only absolute paths, and none that a zero byte would cut short when opened.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string target = canonicalPath(standardizedPath(path));
    const auto workspace = Workspace::load(Workspace::defaultURL());
    for (const auto& project : workspace.projects) {
        ProjectFolder folder(project.url());
        // A support folder that is a link could lead anywhere.
        if (folder.rootIsLink()) continue;
        const std::string root = canonicalPath(standardizedPath(folder.root().string()));
        if (isInside(target, root)) return std::filesystem::path(target);
    }
    return std::nullopt;
}

void ChatHost::readFile(const AgentRequest::ReadFile& request, AgentPeer& from) {
    AgentEvent::File reply{request.id, request.path, std::nullopt};
    if (auto admitted = admittedPath(request.path))
        if (auto bytes = lumbra::readFile(*admitted)) reply.data = Bytes(bytes->begin(), bytes->end());
    from.send(AgentEvent{std::move(reply)});
}

void ChatHost::writePlan(const AgentRequest::WritePlan& request) {
    auto admitted = admittedPath(request.path);
    if (!admitted || admitted->extension() != ".md") return;
    try {
        writeFileAtomically(*admitted, request.text);
    } catch (const std::exception&) {
        // A plan that can't be written leaves no trace; the asker gets no answer either way.
    }
}

}  // namespace lumbra
