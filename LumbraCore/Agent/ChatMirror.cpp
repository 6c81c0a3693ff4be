/*
 * Keeps a local copy of one chat's state and log, changed by whole loads and single updates, and
 * signals its observers after changes. Requests go the other way, through an outbox that keeps
 * their order. Approving a shown plan may need its text read first; the approval then holds a
 * place in the outbox, and everything posted later waits behind it.
 */
#include "Agent/ChatMirror.h"

namespace lumbra {

ChatMirror::ChatMirror(Chat chat, Project project, Sink send)
    : project_(std::move(project)), outbox_(std::make_shared<Outbox>(Outbox{std::move(send), {}, {}})) {
    state_.chat = std::move(chat);
}

// An equal state emits nothing, so repeated updates cost observers no redraw.
void ChatMirror::setState(ChatState state) {
    if (state == state_) return;
    state_ = std::move(state);
    signalState.emit();
}

// State and log are both in place before signalLoaded, which fires on the first load only; later
// loads just replace the contents.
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

// Stops at the first place still empty, even when later ones are filled: with [empty, Send, Stop]
// nothing goes out, and once the first is filled all three go in that order.
void ChatMirror::Outbox::flush() {
    while (!waiting.empty() && *waiting.front()) {
        auto request = std::move(**waiting.front());
        waiting.pop_front();
        send(request);
    }
}

// Sends directly only when nothing waits; otherwise the request would overtake an approval still
// being read.
void ChatMirror::post(AgentRequest request) {
    if (outbox_->waiting.empty()) return outbox_->send(request);
    outbox_->waiting.push_back(std::make_shared<std::optional<AgentRequest>>(std::move(request)));
}

void ChatMirror::send(const std::string& text) { post(AgentRequest{AgentRequest::Send{state_.chat.id, text}}); }

void ChatMirror::answer(const ClaudePermissionRequest& request, const ClaudePermissionDecision& decision) {
    if (isAnswering(request.requestID)) return;
    // Taking the plan out means it serves one answer only. Without a reader, the text given to
    // showPlan stands in.
    auto shown = shownPlans_.extract(request.requestID);
    if (!shown || !shown.mapped().reader || !takesShownPlan(request, decision)) {
        auto sent = approval(request, decision,
                             shown ? std::optional<std::string>(std::move(shown.mapped().text)) : std::nullopt);
        return post(AgentRequest{AgentRequest::Answer{state_.chat.id, request.requestID, std::move(sent)}});
    }
    // The view may hold edits it hasn't told yet: the approval waits for its reading, in
    // its place.
    auto place = outbox_->waiting.emplace_back(std::make_shared<std::optional<AgentRequest>>());
    // Marked before the reader is called, since the reader may call back at once and clear the
    // mark again.
    outbox_->answering.insert(request.requestID);
    signalAnswering.emit();
    // The outbox lives as long as the mirror: held, the mirror is there to tell.
    shown.mapped().reader([outbox = std::weak_ptr<Outbox>(outbox_), mirror = this, place, chatID = state_.chat.id,
                           request, decision](std::string text) {
        auto held = outbox.lock();
        // A filled place stays filled after sending, so a second call of the callback changes
        // nothing.
        if (!held || *place) return;
        *place = AgentRequest{AgentRequest::Answer{chatID, request.requestID, approval(request, decision, text)}};
        held->answering.erase(request.requestID);
        held->flush();
        mirror->signalAnswering.emit();
    });
}

// An approval that brings its own input keeps it. The object check is what lets approval() write
// into the input.
bool ChatMirror::takesShownPlan(const ClaudePermissionRequest& request, const ClaudePermissionDecision& decision) {
    const auto* allow = decision.as<ClaudePermissionDecision::Allow>();
    return allow && !allow->input && request.plan() && request.input.object();
}

ClaudePermissionDecision ChatMirror::approval(const ClaudePermissionRequest& request,
                                              ClaudePermissionDecision decision,
                                              const std::optional<std::string>& shown) {
    if (!shown || !takesShownPlan(request, decision)) return decision;
    // Starts from the request's whole input, so fields other than "plan" go back unchanged.
    ClaudePermissionDecision::Allow edit{request.input};
    (*edit.input->mutableObject())["plan"] = JSONValue(*shown);
    return {std::move(edit)};
}

void ChatMirror::showPlan(const std::string& requestID, std::string text, PlanReader reader) {
    shownPlans_[requestID] = ShownPlan{std::move(text), std::move(reader)};
}

void ChatMirror::unshowPlan(const std::string& requestID) { shownPlans_.erase(requestID); }

void ChatMirror::stop() { post(AgentRequest{AgentRequest::Stop{state_.chat.id}}); }

// Shows the new mode at once, without waiting for an update to confirm it.
void ChatMirror::setPlanMode(bool on) {
    state_.planMode = on;
    signalState.emit();
    post(AgentRequest{AgentRequest::SetPlanMode{state_.chat.id, on}});
}

}  // namespace lumbra
