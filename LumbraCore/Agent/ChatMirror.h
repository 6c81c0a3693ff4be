#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <sigc++/signal.h>

#include "Agent/AgentRequest.h"
#include "Chat/ChatLog.h"
#include "Chat/ChatState.h"
#include "Chat/ChatStatus.h"
#include "Chat/ChatUpdate.h"
#include "Chat/ClaudePermissionDecision.h"
#include "Chat/ClaudePermissionRequest.h"
#include "Chat/Project.h"

namespace lumbra {

// The app's end of one chat: a replica of the state and log that the agent's run holds,
// loaded from a snapshot and kept equal by applying the same updates, and the place the
// chat's requests leave from. Does no I/O: requests go to the sink given at creation.
// Main loop only.
//
// Observers connect to the three signals. A plain write (load, a state update) emits
// only when the value changes; an op applied to the log and a local plan-mode switch
// always emit. `status` follows both state and log.
class ChatMirror {
public:
    using Sink = std::function<void(const AgentRequest&)>;

    // Not loaded, idle, with an empty log; sends nothing.
    ChatMirror(Chat chat, Project project, Sink send);
    ChatMirror(const ChatMirror&) = delete;
    ChatMirror& operator=(const ChatMirror&) = delete;

    const Project& project() const { return project_; }
    const ChatState& state() const { return state_; }
    const ChatLog& log() const { return log_; }
    bool isLoaded() const { return isLoaded_; }

    const Chat& chat() const { return state_.chat; }
    bool isWorking() const { return state_.isWorking; }
    bool planMode() const { return state_.planMode; }
    const std::optional<std::string>& startError() const { return state_.startError; }
    ChatStatus status() const { return ChatStatus::of(log_, state_.isWorking); }

    sigc::signal<void()> signalState;
    sigc::signal<void()> signalLog;
    sigc::signal<void()> signalLoaded;

    // A snapshot: state, then log, then loaded.
    void load(ChatState state, ChatLog log);
    void apply(const ChatUpdate& update);

    // The chat's requests, built with the chat id of the current state, leave in the order
    // they were made. Nothing changes here until the agent's updates come back, except
    // plan mode, which shows at once.
    void send(const std::string& text);
    // An approval of a plan request that carries no input carries the plan a view shows
    // for it, if one does (see `showPlan`): every way of approving sends the plan as the
    // person sees it. Without one, the agent takes the plan's file, or Claude's plan when
    // it couldn't be saved. A view that may hold edits it hasn't told yet is asked first;
    // the requests made meanwhile wait behind the approval, and another answer to the
    // same request is ignored until it has left.
    void answer(const ClaudePermissionRequest& request, const ClaudePermissionDecision& decision);
    // Whether an answer to the request waits for its plan to be read; `signalAnswering`
    // says when that changes, so the views' answers can wait too.
    bool isAnswering(const std::string& requestID) const { return outbox_->answering.contains(requestID); }
    sigc::signal<void()> signalAnswering;
    void stop();
    void setPlanMode(bool on);

    // Calls back once with the plan as the view shows it at that moment, every edit made
    // before the call included; it may call back at once or later, on the main loop.
    using PlanReader = std::function<void(std::function<void(std::string text)> read)>;
    // What a view shows of a waiting plan request's plan, edits included, by the request's
    // id, and how an approval reads it afresh (without a reader it takes `text`);
    // `unshowPlan` when it no longer shows it.
    void showPlan(const std::string& requestID, std::string text, PlanReader reader = {});
    void unshowPlan(const std::string& requestID);
    // The rule of `answer`: `decision` as it goes for `request` when `shown` is on screen.
    static ClaudePermissionDecision approval(const ClaudePermissionRequest& request,
                                             ClaudePermissionDecision decision,
                                             const std::optional<std::string>& shown);

private:
    Project project_;
    ChatState state_;
    ChatLog log_;
    bool isLoaded_ = false;
    struct ShownPlan {
        std::string text;
        PlanReader reader;
    };
    std::map<std::string, ShownPlan> shownPlans_;
    // The requests not sent yet, in order: an approval whose plan is being read holds its
    // place (empty until read), and those made after it wait behind it. Shared with the
    // readers' callbacks, which may come after the mirror is gone (then nothing is sent).
    using Place = std::shared_ptr<std::optional<AgentRequest>>;
    struct Outbox {
        Sink send;
        std::list<Place> waiting;
        // The requests whose answers hold a place.
        std::set<std::string> answering;
        void flush();
    };
    std::shared_ptr<Outbox> outbox_;

    void setState(ChatState state);
    void post(AgentRequest request);
    // Whether `decision` for `request` is an approval that takes the plan as shown.
    static bool takesShownPlan(const ClaudePermissionRequest& request, const ClaudePermissionDecision& decision);
};

}  // namespace lumbra
