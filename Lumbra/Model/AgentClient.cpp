#include "Model/AgentClient.h"

#include <algorithm>
#include <chrono>

#include "Agent/AgentSocket.h"
#include "Model/LoginItem.h"
#include "Support/SystemLog.h"
#include "Toolbox/BrowserSession.h"

namespace lumbra {

namespace {

constexpr std::chrono::milliseconds delayStep{250};
constexpr std::chrono::milliseconds longestDelay{3000};
// Failed connections after which the agent is launched again, and by which a launch that
// left no clue has failed all the same.
constexpr int launchEvery = 10;

// Whether the agent asks the person to approve a plan: leaving plan mode with a text plan.
bool isPlanApproval(const ClaudePermissionRequest& request) { return request.plan().has_value(); }

}  // namespace

std::shared_ptr<AgentClient> AgentClient::create(Options options) {
    return std::shared_ptr<AgentClient>(new AgentClient(std::move(options)));
}

AgentClient::AgentClient(Options options) : options_(std::move(options)) {}

void AgentClient::connect() {
    if (channel_) return;
    // The agent is this user's own program, and a long chat's snapshot is one line of any
    // length: a line refused here would close the connection, and the reconnect would
    // only ask for the same snapshot again.
    Channel::Limits limits;
    limits.maxLineBytes = SIZE_MAX;
    channel_ = Channel::connect(options_.socketPath, limits);
    std::weak_ptr<AgentClient> weak = weak_from_this();
    channel_->setOnReady([weak] {
        if (auto self = weak.lock()) self->ready();
    });
    channel_->setOnMessage([weak](AgentEvent event) {
        if (auto self = weak.lock()) self->receive(std::move(event));
    });
    channel_->setOnClose([weak] {
        if (auto self = weak.lock()) self->closed();
    });
    channel_->start();
}

void AgentClient::ready() {
    isConnected.set(true);
    startProblem.set(std::nullopt);
    attempts_ = 0;
    failedConnects_ = 0;
    channel_->send(AgentRequest{AgentRequest::Remote{RemoteCommand{RemoteCommand::Status{}}}});
    // Every mirror is opened again (the agent answers with a snapshot), so opens that
    // waited in the queue would only repeat those.
    std::vector<AgentRequest> outgoing;
    for (const auto& [chatID, mirror] : mirrors_)
        outgoing.push_back(AgentRequest{AgentRequest::Open{mirror->project(), mirror->chat()}});
    auto waiting = std::exchange(queued_, {});
    for (auto& request : waiting)
        if (!request.as<AgentRequest::Open>()) outgoing.push_back(std::move(request));
    if (!waiting.empty()) queueChanged.emit();
    for (const auto& request : outgoing) {
        if (!channel_) break;
        channel_->send(request);
    }
}

void AgentClient::receive(AgentEvent event) {
    if (auto* snapshot = std::get_if<AgentEvent::Snapshot>(&event.value)) {
        auto status = ChatStatus::of(snapshot->log, snapshot->state.isWorking);
        auto pending = snapshot->log.pending();
        // A long chat's log is handed over, not copied.
        if (auto found = mirrors_.find(snapshot->chatID); found != mirrors_.end())
            found->second->load(std::move(snapshot->state), std::move(snapshot->log));
        setStatus(snapshot->chatID, status);
        for (const auto& request : pending)
            if (isPlanApproval(request)) planAsked(snapshot->chatID, request);
    } else if (const auto* update = event.as<AgentEvent::Update>()) {
        if (auto found = mirrors_.find(update->chatID); found != mirrors_.end()) found->second->apply(update->update);
        if (const auto* op = update->update.as<ChatOp>()) {
            if (const auto* asked = op->as<ChatOp::Event>())
                if (const auto* permission = asked->event.as<ClaudeEvent::Permission>())
                    if (isPlanApproval(permission->request)) planAsked(update->chatID, permission->request);
        } else if (const auto* state = update->update.as<ChatState>()) {
            if (onChat) onChat(state->chat);
        }
    } else if (const auto* status = event.as<AgentEvent::Status>()) {
        setStatus(status->chatID, status->status);
        if (onChat) onChat(status->chat);
    } else if (const auto* call = event.as<AgentEvent::Browser>()) {
        answerBrowser(*call);
    } else if (const auto* report = event.as<AgentEvent::Remote>()) {
        remote.set(report->status);
    }
}

void AgentClient::closed() {
    // A connection that was up closing means the agent went away or let us go; trying
    // again finds out whether it still listens. Starting an agent now would end one
    // that does, and every chat it runs.
    bool wasConnected = isConnected.get();
    channel_.reset();
    isConnected.set(false);
    ++attempts_;
    if (!wasConnected) {
        ++failedConnects_;
        if (failedConnects_ == 1 || failedConnects_ % launchEvery == 0) {
            launchAgent();
        } else if (!startProblem.get()) {
            // A connection after the launch failed: the launch has failed when something
            // stands in the agent's way, or when it has had all this time to listen.
            if (auto problem = AgentSocket::problem(options_.socketPath))
                startProblem.set(*problem);
            else if (failedConnects_ == launchEvery - 1)
                startProblem.set("nothing answers on " + options_.socketPath.string());
        }
    }
    auto delay = std::min(delayStep * attempts_, longestDelay);
    std::weak_ptr<AgentClient> weak = weak_from_this();
    options_.timer.after(delay, [weak] {
        if (auto self = weak.lock()) self->connect();
    });
}

void AgentClient::launchAgent() {
    try {
        if (options_.launch) options_.launch();
    } catch (const std::exception& error) {
        SystemLog::write(std::string("Lumbra: couldn't start the helper: ") + error.what());
        if (!startProblem.get()) startProblem.set(error.what());
    }
}

void AgentClient::answerBrowser(const AgentEvent::Browser& call) {
    // The reply holds the client until it has answered, however long the browser takes.
    auto reply = [self = shared_from_this(), id = call.id](BrowserResult result) {
        self->send(AgentRequest{AgentRequest::BrowserResult{id, std::move(result)}});
    };
    if (!onBrowser) {
        reply(BrowserResult{std::nullopt, std::nullopt, BrowserSession::unavailable});
        return;
    }
    onBrowser(call.project, call.command, std::move(reply));
}

void AgentClient::send(const AgentRequest& request) {
    if (isConnected.get() && channel_)
        channel_->send(request);
    else {
        queued_.push_back(request);
        queueChanged.emit();
    }
}

std::vector<std::string> AgentClient::waitingMessages(const std::vector<AgentRequest>& queued,
                                                      const std::string& chatID) {
    std::vector<std::string> texts;
    for (const auto& request : queued)
        if (const auto* send = request.as<AgentRequest::Send>(); send && send->chatID == chatID)
            texts.push_back(send->text);
    return texts;
}

std::shared_ptr<ChatMirror> AgentClient::mirror(const Chat& chat, const Project& project) {
    if (auto found = mirrors_.find(chat.id); found != mirrors_.end()) return found->second;
    std::weak_ptr<AgentClient> weak = weak_from_this();
    auto made = std::make_shared<ChatMirror>(chat, project, [weak](const AgentRequest& request) {
        if (auto self = weak.lock()) self->send(request);
    });
    mirrors_.emplace(chat.id, made);
    send(AgentRequest{AgentRequest::Open{project, chat}});
    return made;
}

void AgentClient::forget(const std::string& chatID) {
    mirrors_.erase(chatID);
    statuses.change([&](std::map<std::string, ChatStatus>& all) { all.erase(chatID); });
}

void AgentClient::setStatus(const std::string& chatID, ChatStatus status) {
    statuses.change([&](std::map<std::string, ChatStatus>& all) { all[chatID] = status; });
}

void AgentClient::planAsked(const std::string& chatID, const ClaudePermissionRequest& request) {
    if (onPlanAsked) onPlanAsked(chatID, request);
}

void AgentClient::registerLoginItem(const std::function<std::filesystem::path()>& agent) {
    try {
        if (LoginItem::isEnabled()) return;
        LoginItem::enable(agent());
    } catch (const std::exception& error) {
        SystemLog::write(std::string("Lumbra: couldn't register the helper as a login item: ") + error.what());
    }
}

}  // namespace lumbra
