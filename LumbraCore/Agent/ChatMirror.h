#pragma once

#include <functional>
#include <map>
#include <optional>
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

    // The chat's requests, built with the chat id of the current state. Nothing changes
    // here until the agent's updates come back, except plan mode, which shows at once.
    void send(const std::string& text);
    // An approval of a plan request that carries no input carries the plan a view shows
    // for it, if one does (see `showPlan`): every way of approving sends the plan as the
    // person sees it. Without one, the agent takes the plan's file, or Claude's plan when
    // it couldn't be saved.
    void answer(const ClaudePermissionRequest& request, const ClaudePermissionDecision& decision);
    void stop();
    void setPlanMode(bool on);

    // What a view shows of a waiting plan request's plan, edits included, by the request's
    // id; `unshowPlan` when it no longer does.
    void showPlan(const std::string& requestID, std::string text);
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
    Sink send_;
    std::map<std::string, std::string> shownPlans_;

    void setState(ChatState state);
};

}  // namespace lumbra
