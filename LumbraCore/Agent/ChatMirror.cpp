#include "Agent/ChatMirror.h"

namespace lumbra {

ChatMirror::ChatMirror(Chat chat, Project project, Sink send)
    : project_(std::move(project)), send_(std::move(send)) {
    state_.chat = std::move(chat);
}

void ChatMirror::setState(ChatState state) {
    if (state == state_) return;
    state_ = std::move(state);
    signalState.emit();
}

void ChatMirror::load(ChatState state, ChatLog log) {
    setState(std::move(state));
    if (!(log == log_)) {
        log_ = std::move(log);
        signalLog.emit();
    }
    if (!isLoaded_) {
        isLoaded_ = true;
        signalLoaded.emit();
    }
}

void ChatMirror::apply(const ChatUpdate& update) {
    if (const auto* op = update.as<ChatOp>()) {
        log_.apply(*op);
        signalLog.emit();
    } else if (const auto* state = update.as<ChatState>()) {
        setState(*state);
    }
}

void ChatMirror::send(const std::string& text) {
    send_(AgentRequest{AgentRequest::Send{state_.chat.id, text}});
}

void ChatMirror::answer(const ClaudePermissionRequest& request, const ClaudePermissionDecision& decision) {
    auto shown = shownPlans_.extract(request.requestID);
    auto sent = approval(request, decision, shown ? std::optional<std::string>(std::move(shown.mapped())) : std::nullopt);
    send_(AgentRequest{AgentRequest::Answer{state_.chat.id, request.requestID, std::move(sent)}});
}

ClaudePermissionDecision ChatMirror::approval(const ClaudePermissionRequest& request,
                                              ClaudePermissionDecision decision,
                                              const std::optional<std::string>& shown) {
    const auto* allow = decision.as<ClaudePermissionDecision::Allow>();
    if (!shown || !allow || allow->input || !request.plan() || !request.input.object()) return decision;
    ClaudePermissionDecision::Allow edit{request.input};
    (*edit.input->mutableObject())["plan"] = JSONValue(*shown);
    return {std::move(edit)};
}

void ChatMirror::showPlan(const std::string& requestID, std::string text) { shownPlans_[requestID] = std::move(text); }

void ChatMirror::unshowPlan(const std::string& requestID) { shownPlans_.erase(requestID); }

void ChatMirror::stop() { send_(AgentRequest{AgentRequest::Stop{state_.chat.id}}); }

void ChatMirror::setPlanMode(bool on) {
    state_.planMode = on;
    signalState.emit();
    send_(AgentRequest{AgentRequest::SetPlanMode{state_.chat.id, on}});
}

}  // namespace lumbra
