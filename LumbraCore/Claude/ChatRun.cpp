#include "Claude/ChatRun.h"

#include <glib.h>
#include <glibmm/main.h>

#include <deque>
#include <map>
#include <vector>

#include "Chat/ProjectFolder.h"
#include "Claude/ChatTranscript.h"
#include "Claude/ClaudeLocator.h"
#include "Claude/ClaudeProcess.h"
#include "Claude/ClaudeProcessError.h"
#include "Claude/LumbraTools.h"
#include "Support/Characters.h"
#include "Support/FolderQueue.h"
#include "Support/MainThread.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

const std::string installSentence =
    "Claude Code isn't installed. Install it from https://docs.anthropic.com/en/docs/claude-code/setup, then try again.";

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClaudeProcessError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace

std::string ChatRun::planNotSavedNotice(std::string_view problem) {
    if (problem.ends_with('.')) problem.remove_suffix(1);
    return "The plan couldn't be saved: " + std::string(problem) +
           ". The toolbox shows it as Claude wrote it, and its Approve sends it as shown there, with your edits.";
}

namespace {

// "Claude stopped: " with the last three non-empty lines of `text`, or "Claude stopped.".
std::string stoppedNotice(std::string_view text) {
    auto lines = characters::lines(text);
    if (lines.empty()) return "Claude stopped.";
    std::string tail;
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
        if (!tail.empty()) tail += '\n';
        tail += lines[i];
    }
    return "Claude stopped: " + tail;
}

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    return g_get_home_dir();
}

}  // namespace

struct ChatRun::Impl : std::enable_shared_from_this<Impl> {
    ChatRun* owner;  // cleared when the run goes
    const Project project;
    const ProjectFolder folder;
    ChatState state;
    ChatLog log;

    std::unique_ptr<ClaudeProcess> process;
    // Counts the processes made, so that a late completion of an earlier one is known.
    std::uint64_t generation = 0;
    // Counts the messages recorded, so that a stop's deadline knows its own turn.
    std::uint64_t turns = 0;
    // A started chat's log is being read from Claude Code's transcript, off the main loop;
    // whether the log says so meanwhile.
    bool restoring = false;
    bool toldRestoring = false;
    // Messages waiting, in order, while the log is restored or Claude Code's launch is
    // made ready (`claude` located, its transcript looked for).
    bool launching = false;
    std::vector<std::string> waiting;
    // Plans whose file couldn't be written as they came, by request id, with what the
    // file held then.
    std::map<std::string, std::optional<std::string>> unsavedPlans;
    // Writes to Claude Code in the order they were made: one whose answer waits for its
    // plan to be read from the project's folder holds the place of those made after it.
    struct Write {
        std::function<void()> run;
        bool ready = false;
    };
    std::deque<std::shared_ptr<Write>> writes;
    // The plan request whose plan is being written, and whether the chat has been told
    // how that went (shared with the write and its patience); Claude Code's events that
    // came meanwhile, in order: the chat shows them after it.
    std::optional<ClaudeEvent> saving;
    std::shared_ptr<bool> told;
    std::deque<ClaudeEvent> held;

    Impl(ChatRun* run, Chat chat, Project p)
        : owner(run), project(std::move(p)), folder(project.url()), state{std::move(chat), false, false, std::nullopt} {}

    // Resolving the project's folder and reading the transcript may hang (a dead mount):
    // off the main loop, in the project folder's turn. A restore that takes longer than
    // the patience has the log say the chat waits for its folder.
    void restore() {
        if (!state.chat.started) return;
        restoring = true;
        inFolder<ChatLog>(
            [id = state.chat.id, directory = project.url(), home = homeFolder()] {
                return ChatTranscript::restore(id, directory, home);
            },
            [](Impl& self, ChatLog restored) { self.restored(std::move(restored)); });
        mainLoopTimer(ChatRun::restorePatience, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || !self->owner || !self->restoring || self->toldRestoring) return;
            self->toldRestoring = true;
            self->log.apply(ChatOp{ChatOp::Notice{std::string(ChatRun::restoringNotice), false}});
            self->loaded();
        });
    }

    void restored(ChatLog restored) {
        restoring = false;
        log = std::move(restored);
        loaded();
        // The messages sent meanwhile go now, in the order they came.
        for (auto& text : std::exchange(waiting, {})) send(text);
    }

    void loaded() {
        if (owner && owner->onLoaded) {
            auto handler = owner->onLoaded;
            handler();
        }
    }

    void publish(ChatUpdate update) {
        if (owner && owner->onUpdate) {
            auto handler = owner->onUpdate;
            handler(update);
        }
    }
    void apply(ChatOp op) {
        log.apply(op);
        publish(ChatUpdate{std::move(op)});
    }
    void reportState() { publish(ChatUpdate{state}); }
    Date now() const { return owner && owner->clock ? owner->clock() : Date::now(); }
    std::chrono::milliseconds grace() const { return owner ? owner->closeGrace : ClaudeProcess::defaultCloseGrace; }

    // The project's files are reached only off the main loop, one job after another per
    // project folder: a folder that hangs (a dead mount) holds its own chats' file work and
    // nothing else. `done` gets the job's result on the main loop while the run is open.
    template <typename Result>
    void inFolder(std::function<Result()> job, std::function<void(Impl&, Result)> done) {
        FolderQueue::projects().post(project.url(), [weak = weak_from_this(), job = std::move(job),
                                                     done = std::move(done)] {
            auto result = std::make_shared<Result>(job());
            runOnMain([weak, done, result] {
                if (auto self = weak.lock(); self && self->owner) done(*self, std::move(*result));
            });
        });
    }

    std::shared_ptr<Write> holdPlace() { return writes.emplace_back(std::make_shared<Write>()); }
    void write(std::function<void()> run) {
        auto place = holdPlace();
        place->run = std::move(run);
        place->ready = true;
        flushWrites();
    }
    void flushWrites() {
        while (!writes.empty() && writes.front()->ready) {
            auto next = std::move(writes.front());
            writes.pop_front();
            next->run();
        }
    }

    // --- sending ---

    void send(std::string_view raw) {
        std::string text(characters::trimWhitespace(raw));
        if (text.empty()) return;
        state.startError.reset();
        if (restoring || launching) {
            waiting.push_back(std::move(text));
            return;
        }
        // A child that has exited is never written to: it is replaced, resuming the session.
        if (process && process->pid() && !process->isRunning()) {
            // Its last output first: a reply read before it exited must not be lost.
            process->deliverPending();
            if (process) processEnded(process->stderrText());
        }
        if (!process) {
            waiting.push_back(std::move(text));
            launch();
            return;
        }
        record(text);
    }

    // Makes Claude Code's launch ready, then launches it with the waiting messages; at once
    // when nothing needs waiting for.
    void launch() {
        launching = true;
        if (auto executable = ClaudeLocator::findFixed()) return launchWith(*executable);
        // Only the person's login shell can tell now, which may take seconds: off the main
        // loop, with the messages kept until the answer comes.
        ClaudeLocator::find([weak = weak_from_this()](std::optional<std::filesystem::path> found) {
            if (auto self = weak.lock()) self->located(found);
        });
    }

    void located(const std::optional<std::filesystem::path>& executable) {
        if (executable) return launchWith(*executable);
        launching = false;
        if (std::exchange(waiting, {}).empty()) return;  // closed meanwhile
        state.startError = ClaudeProcessError::couldNotStart(installSentence).message();
        reportState();
    }

    // A started chat resumes its session only when Claude Code has its transcript, which
    // is looked for in the project folder's turn.
    void launchWith(const std::filesystem::path& executable) {
        if (!state.chat.started) return launched(executable, false);
        inFolder<bool>(
            [id = state.chat.id, directory = project.url(), home = homeFolder()] {
                return ChatTranscript::find(id, directory, home).has_value();
            },
            [executable](Impl& self, bool found) {
                if (!found)
                    // Claude Code can't resume a session it has no transcript of: the chat
                    // goes on as a new session under the same id.
                    self.apply(ChatOp{ChatOp::Notice{std::string(ChatRun::missingTranscriptNotice), false}});
                self.launched(executable, found);
            });
    }

    void launched(const std::filesystem::path& executable, bool resume) {
        launching = false;
        auto texts = std::exchange(waiting, {});
        if (texts.empty()) return;  // closed meanwhile
        if (!process) makeProcess(executable, resume);
        for (auto& text : texts)
            if (process) record(text);
    }

    void record(const std::string& text) {
        ++turns;
        apply(ChatOp{ChatOp::User{text}});
        state.isWorking = true;
        if (!state.chat.started) {
            state.chat.started = true;
            state.chat.title = Chat::titleFrom(text);
        }
        state.chat.updatedAt = now();
        reportState();
        // The owner may have closed the run from its callback.
        if (process)
            write([this, text, completion = writeCompletion("Your message couldn't be sent to Claude: ")] {
                if (process) process->send(text, completion);
            });
    }

    // A message or answer that didn't reach Claude Code must not look delivered.
    ClaudeProcess::Completion writeCompletion(std::string prefix) {
        return [weak = weak_from_this(), generation = generation, prefix = std::move(prefix)](std::exception_ptr error) {
            auto self = weak.lock();
            if (!error || !self || !self->process || self->generation != generation) return;
            self->apply(ChatOp{ChatOp::Notice{prefix + messageOf(error), true}});
            self->state.isWorking = false;
            self->reportState();
        };
    }

    void makeProcess(const std::filesystem::path& executable, bool resume) {
        ClaudeLaunch launch;
        launch.executable = executable;
        launch.directory = project.url();
        launch.sessionID = state.chat.id;
        launch.resume = resume;
        launch.permissionMode = state.planMode ? "plan" : "default";
        if (owner) {
            launch.appendSystemPrompt = owner->systemPrompt;
            if (owner->mcpExecutable) launch.mcpConfigs = {LumbraTools::config(*owner->mcpExecutable, project.path)};
        }
        launch.partialMessages = true;

        auto weak = weak_from_this();
        process = std::make_unique<ClaudeProcess>(
            std::move(launch),
            [weak](const ClaudeEvent& event) {
                if (auto self = weak.lock(); self && self->owner) self->handle(event);
            },
            [weak] {
                auto self = weak.lock();
                if (!self || !self->owner || !self->process) return;
                self->processEnded(self->process->stderrText());
            });
        ++generation;
        process->setCloseGrace(grace());
        auto started = std::make_shared<bool>(false);
        process->start([weak, generation = generation, started](std::exception_ptr error) {
            *started = true;
            auto self = weak.lock();
            if (!error || !self || !self->owner || self->generation != generation || !self->process) return;
            self->processEnded(messageOf(error));
        });
        // Claude Code starts in the project's folder, which may hang (a dead mount): its
        // start then waits for the folder, and the chat says so.
        mainLoopTimer(ChatRun::restorePatience, [weak, generation = generation, started] {
            auto self = weak.lock();
            if (*started || !self || !self->owner || self->generation != generation) return;
            self->apply(ChatOp{ChatOp::Notice{std::string(ChatRun::startingNotice), false}});
        });
    }

    // --- Claude Code's events ---

    void handle(const ClaudeEvent& event) {
        if (saving) {
            held.push_back(event);
            return;
        }
        auto* permission = event.as<ClaudeEvent::Permission>();
        if (permission && permission->request.plan())
            savePlan(event);
        else
            show(event);
    }

    void show(const ClaudeEvent& event) {
        apply(ChatOp{ChatOp::Event{event}});
        if (event.as<ClaudeEvent::Assistant>() || event.as<ClaudeEvent::TextDelta>() ||
            event.as<ClaudeEvent::ToolResult>()) {
            if (!state.isWorking) {
                state.isWorking = true;
                reportState();
            }
        } else if (event.as<ClaudeEvent::Result>()) {
            state.isWorking = false;
            state.chat.updatedAt = now();
            reportState();
        } else if (const auto* permission = event.as<ClaudeEvent::Permission>()) {
            const auto& request = permission->request;
            if (request.toolName.starts_with(LumbraTools::prefix)) {
                answer(request.requestID, ClaudePermissionDecision::allow());
            } else if (request.toolName == "Write" || request.toolName == "Edit" || request.toolName == "MultiEdit") {
                // Whether it writes in the support folder is for the folder to say.
                inFolder<bool>([folder = folder, request] { return folder.ownsWrite(request); },
                               [id = request.requestID](Impl& self, bool owned) {
                                   if (owned) self.answer(id, ClaudePermissionDecision::allow());
                               });
            }
        }
    }

    // Writes the plan a request asks to approve to its file, off the main loop, before the
    // chat shows the request. When that fails the request still waits for the person, and
    // the chat says so ahead of it, naming it, so that every client shows that plan as the
    // request carries it from the moment it shows the request, whatever the file holds.
    // The file keeps what it held, which is no edit of this plan until it changes. A folder
    // that doesn't answer within the patience (a dead mount) is told the same way, and
    // the request shows; the plan is written when the folder answers.
    void savePlan(const ClaudeEvent& event) {
        const auto plan = *event.as<ClaudeEvent::Permission>()->request.plan();
        saving = event;
        told = std::make_shared<bool>(false);
        struct Saved {
            std::optional<std::string> problem;
            std::optional<std::string> held;  // what the file holds when it couldn't be written
        };
        inFolder<Saved>(
            [folder = folder, plan] {
                Saved saved;
                try {
                    folder.save(plan);
                } catch (const std::exception& error) {
                    saved.problem = error.what();
                    saved.held = folder.readPlan(folder.planFile(plan).filename().string());
                }
                return saved;
            },
            [told = told, id = event.as<ClaudeEvent::Permission>()->request.requestID](Impl& self, Saved saved) {
                // Told unsaved already, the plan is now the file's, or what the file holds
                // is no edit of it.
                if (saved.problem) self.unsavedPlans[id] = std::move(saved.held);
                if (!std::exchange(*told, true)) self.planTold(saved.problem);
            });
        mainLoopTimer(owner ? owner->planPatience : ChatRun::defaultPlanPatience, [weak = weak_from_this(), told = told] {
            auto self = weak.lock();
            if (!self || !self->owner || std::exchange(*told, true)) return;
            self->planTold(self->folder.root().string() + " doesn't answer, so the plan is written there only once it does");
        });
    }

    // The plan request shows, after the notice of a plan that isn't saved, then what came
    // after it.
    void planTold(const std::optional<std::string>& problem) {
        auto event = std::move(*saving);
        saving.reset();
        if (problem) {
            const auto& id = event.as<ClaudeEvent::Permission>()->request.requestID;
            apply(ChatOp{ChatOp::Notice{ChatRun::planNotSavedNotice(*problem), true, id}});
        }
        show(event);
        while (!held.empty() && !saving) {
            auto next = std::move(held.front());
            held.pop_front();
            handle(next);
        }
    }

    // What Claude Code said before it ended shows before its end, plans written or not.
    void showHeld() {
        while (saving) {
            *told = true;
            planTold(std::nullopt);
        }
    }

    // --- the person's actions ---

    void answer(const std::string& requestID, ClaudePermissionDecision decision) {
        if (!process) return;
        std::optional<ClaudePermissionRequest> found;
        for (auto& request : log.pending())
            if (request.requestID == requestID) {
                found = std::move(request);
                break;
            }
        if (!found) return;
        bool allowed = decision.as<ClaudePermissionDecision::Allow>() != nullptr;
        apply(ChatOp{ChatOp::Answered{requestID, allowed}});
        auto plan = allowed ? found->plan() : std::nullopt;
        if (!plan) {
            unsavedPlans.erase(requestID);
            sendAnswer(*found, std::move(decision));
            return;
        }
        state.planMode = false;
        reportState();
        // An approval that carries a plan carries the person's, as shown to them; only
        // that text is taken from it. Otherwise the person may have edited the plan's file
        // since it was saved: it is read after the save, in the folder's turn, and the
        // writes to Claude Code made meanwhile wait behind this answer.
        const auto& given = decision.as<ClaudePermissionDecision::Allow>()->input;
        if (const auto* shown = given ? (*given)["plan"].stringIf() : nullptr) {
            unsavedPlans.erase(requestID);
            approve(*found, *plan, *shown);
            return;
        }
        auto place = holdPlace();
        inFolder<std::optional<std::string>>(
            [folder = folder, name = folder.planFile(*plan).filename().string()] { return folder.readPlan(name); },
            [request = *found, plan = *plan, place](Impl& self, std::optional<std::string> edited) {
                // A file that is not UTF-8 can't be read as a plan, and one unchanged since
                // this plan couldn't be written holds no edit of it.
                auto unsaved = self.unsavedPlans.extract(request.requestID);
                bool stale = unsaved && unsaved.mapped() == edited;
                if (stale || (edited && !characters::isUTF8(*edited))) edited.reset();
                place->run = [&self, request, plan, edited] { self.approve(request, plan, edited); };
                place->ready = true;
                self.flushWrites();
            });
    }

    // Sends the approval of `request` with `chosen` for its `plan` when it differs.
    void approve(const ClaudePermissionRequest& request, const std::string& plan, std::optional<std::string> chosen) {
        ClaudePermissionDecision decision = ClaudePermissionDecision::allow();
        if (chosen && *chosen != plan) {
            ClaudePermissionDecision::Allow edit{request.input};
            (*edit.input->mutableObject())["plan"] = JSONValue(std::move(*chosen));
            decision.value = std::move(edit);
        }
        sendAnswer(request, std::move(decision));
        if (owner && owner->onPlan) {
            auto handler = owner->onPlan;
            handler(plan, *owner);
        }
    }

    void sendAnswer(const ClaudePermissionRequest& request, ClaudePermissionDecision decision) {
        write([this, request, decision = std::move(decision),
               completion = writeCompletion("Your answer couldn't be sent to Claude: ")] {
            if (process) process->answer(request, decision, completion);
        });
    }

    void stop() {
        if (!process || !state.isWorking) return;
        for (const auto& request : log.pending())
            answer(request.requestID, ClaudePermissionDecision::deny("Stopped.", true));
        if (!process) return;
        // Never behind an approval waiting for its folder: a stop is at once.
        process->interrupt();
        // A child that doesn't end its turn when asked is ended itself, so the chat never
        // stays working for good; its end brings the chat back to idle with a notice.
        const Timer& timer = owner && owner->afterGrace ? owner->afterGrace : Timer(mainLoopTimer);
        timer(grace(), [weak = weak_from_this(), generation = generation, turn = turns] {
            auto self = weak.lock();
            if (!self || !self->process || self->generation != generation || self->turns != turn ||
                !self->state.isWorking)
                return;
            self->process->terminate();
        });
    }

    void setPlanMode(bool on) {
        state.planMode = on;
        reportState();
        write([this, mode = std::string(on ? "plan" : "default")] {
            if (process) process->setPermissionMode(mode);
        });
    }

    void close() {
        waiting.clear();
        writes.clear();
        if (saving) *told = true;
        saving.reset();
        held.clear();
        if (process) {
            process->setCloseGrace(grace());
            process->close();
            process.reset();
        }
        state.isWorking = false;
        apply(ChatOp{ChatOp::DropPending{}});
        reportState();
    }

    // `errorText` is copied: it may belong to the process that goes here.
    void processEnded(std::string errorText) {
        showHeld();
        bool wasWorking = state.isWorking;
        process.reset();
        // What waited for it goes with it.
        writes.clear();
        state.isWorking = false;
        apply(ChatOp{ChatOp::DropPending{}});
        if (wasWorking) apply(ChatOp{ChatOp::Notice{stoppedNotice(errorText), true}});
        reportState();
    }
};

ChatRun::ChatRun(Chat chat, Project project)
    : impl_(std::make_shared<Impl>(this, std::move(chat), std::move(project))) {
    impl_->restore();
}

ChatRun::~ChatRun() { impl_->owner = nullptr; }

void ChatRun::mainLoopTimer(std::chrono::milliseconds delay, std::function<void()> deadline) {
    Glib::signal_timeout().connect_once(std::move(deadline), static_cast<unsigned>(delay.count()));
}

const Project& ChatRun::project() const { return impl_->project; }
const ChatState& ChatRun::state() const { return impl_->state; }
const ChatLog& ChatRun::log() const { return impl_->log; }
ChatStatus ChatRun::status() const { return ChatStatus::of(impl_->log, impl_->state.isWorking); }
bool ChatRun::isLoaded() const { return !impl_->restoring || impl_->toldRestoring; }
bool ChatRun::isRestoring() const { return impl_->restoring; }
const ClaudeProcess* ChatRun::process() const { return impl_->process.get(); }

// Each action holds the run's insides, so that an owner who drops the run from a
// callback doesn't pull them away mid-step; what follows then reports to no one.
void ChatRun::send(std::string_view text) { std::shared_ptr(impl_)->send(text); }
void ChatRun::answer(const std::string& requestID, const ClaudePermissionDecision& decision) {
    std::shared_ptr(impl_)->answer(requestID, decision);
}
void ChatRun::stop() { std::shared_ptr(impl_)->stop(); }
void ChatRun::setPlanMode(bool on) { std::shared_ptr(impl_)->setPlanMode(on); }
void ChatRun::close() { std::shared_ptr(impl_)->close(); }

}  // namespace lumbra
