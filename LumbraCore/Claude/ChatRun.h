#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Chat/ChatLog.h"
#include "Chat/ChatState.h"
#include "Chat/ChatStatus.h"
#include "Chat/ChatUpdate.h"
#include "Chat/ClaudePermissionDecision.h"
#include "Chat/Project.h"
#include "Support/Date.h"

namespace lumbra {

class ClaudeProcess;

// The agent's end of one chat: its state, its authoritative log and its Claude Code
// process. Lives on the main loop. Every change to the log is one ChatOp reported
// through `onUpdate`, and every state change the clients need is reported there as a
// copy of the whole state, so a mirror applying the reports stays equal to the run.
class ChatRun {
public:
    using UpdateHandler = std::function<void(const ChatUpdate&)>;
    using PlanHandler = std::function<void(const std::string& plan, ChatRun&)>;

    // Noted when a started chat's transcript is gone and Claude Code starts it afresh.
    static constexpr std::string_view missingTranscriptNotice =
        "Claude Code's earlier conversation in this chat couldn't be found, so Claude starts it afresh from here.";

    // Noted when a plan Claude Code asks to approve can't be written to the plan folder.
    static std::string planNotSavedNotice(std::string_view problem);

    // Noted in the log of a chat whose transcript hasn't been read within `restorePatience`.
    static constexpr std::string_view restoringNotice =
        "Waiting for the project folder: the chat's earlier conversation shows here once it answers, and messages "
        "sent meanwhile go to Claude then.";
    static constexpr std::chrono::milliseconds restorePatience{500};
    // Noted in the log of a chat whose Claude Code hasn't started within the same patience.
    static constexpr std::string_view startingNotice =
        "Waiting for the project folder: Claude starts once it answers, and messages sent meanwhile go to Claude then.";

    // A chat that has started before gets its log back from Claude Code's transcript, read
    // off the main loop (the project's folder may hang); messages sent meanwhile wait.
    ChatRun(Chat chat, Project project);
    // Does not close: the owner calls `close` first. A live reader stops touching the run.
    ~ChatRun();
    ChatRun(const ChatRun&) = delete;
    ChatRun& operator=(const ChatRun&) = delete;

    const Project& project() const;
    const ChatState& state() const;
    const ChatLog& log() const;
    const Chat& chat() const { return state().chat; }
    ChatStatus status() const;
    // Whether the log may be shown: once it is restored, or says it waits for its folder.
    bool isLoaded() const;
    // Whether the transcript is still being read.
    bool isRestoring() const;

    // Set by the owner before first use.
    UpdateHandler onUpdate;
    PlanHandler onPlan;
    // Called when the log is replaced whole: when it starts to say it waits for its folder,
    // and when it is restored.
    std::function<void()> onLoaded;
    std::optional<std::string> systemPrompt;
    std::optional<std::string> mcpExecutable;
    // The clock that stamps `updatedAt`; tests fix it.
    std::function<Date()> clock = [] { return Date::now(); };
    // How long a child asked to end has before it is made to: a closed child before it is
    // sent SIGTERM, a child asked to stop its turn before it is ended, and either before
    // SIGKILL when it ignores the SIGTERM. Tests shorten it.
    std::chrono::milliseconds closeGrace{5000};
    // How long a plan request waits for its plan to be written to the project's folder
    // before the chat shows it anyway, said unsaved: a folder that hangs (a dead mount)
    // holds no chat up. The plan is written once the folder answers.
    static constexpr std::chrono::milliseconds defaultPlanPatience{1000};
    std::chrono::milliseconds planPatience = defaultPlanPatience;
    // Runs a stop's deadline once its grace has passed; a main-loop timer. Tests keep the
    // deadline and run it when they choose, rather than racing a clock.
    using Timer = std::function<void(std::chrono::milliseconds delay, std::function<void()> deadline)>;
    static void mainLoopTimer(std::chrono::milliseconds delay, std::function<void()> deadline);
    Timer afterGrace = mainLoopTimer;

    // The chat's current Claude Code process, if any (tests read its pid and launch).
    const ClaudeProcess* process() const;

    void send(std::string_view text);
    void answer(const std::string& requestID, const ClaudePermissionDecision& decision);
    void stop();
    void setPlanMode(bool on);
    void close();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumbra
