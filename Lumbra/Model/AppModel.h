#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Agent/BrowserCommand.h"
#include "Agent/ChatMirror.h"
#include "Chat/ChatStatus.h"
#include "Chat/ClaudePermissionRequest.h"
#include "Chat/LibraryEntry.h"
#include "Chat/Workspace.h"
#include "Model/AgentClient.h"
#include "Model/AppDialogs.h"
#include "Model/ChatOutbox.h"
#include "Model/ComposerAttachment.h"
#include "Model/Timer.h"
#include "Pages/PickedElement.h"
#include "Support/Base64.h"
#include "Support/Date.h"
#include "Support/Observed.h"
#include "Toolbox/Toolbox.h"

namespace lumbra {

// The app's state and actions: the workspace of projects and chats (the app is the only
// writer of its file), the selection, the alert and the passing toast, the attachments
// waiting in each chat's composer, two display flags, the agent client and each
// project's toolbox. Views read the observed fields, connect to their `changed` signals
// and call the actions; the model itself draws nothing. Main loop only. Made once by
// `create`, which also starts the agent connection.
class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    // What the model reaches outside itself; tests give their own.
    struct Services {
        // The folder chooser and questions of adding a project; without it adding a
        // project does nothing.
        std::shared_ptr<AppDialogs> dialogs;
        // The agent program's absolute path, for starting it and for the login item.
        std::function<std::filesystem::path()> agentExecutable;
        // The agent connection. Left empty: the socket of the data folder, starting the
        // agent program detached, and the timer below.
        AgentClient::Options agent;
        // Makes a project's browser session. Left empty: a web page of its own.
        Toolbox::BrowserFactory browsers;
        Timer timer;
        std::function<Date()> now;
        // The monotonic clock by which the outbox tells whether a held message's text came
        // in time (its waits run on `timer`). Left empty: the system's.
        ChatOutbox::Now steadyNow;
    };

    static std::shared_ptr<AppModel> create(std::filesystem::path saveURL, Services services);
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    Observed<Workspace> workspace;
    Observed<std::optional<UUID>> selectedProjectID;
    Observed<std::optional<std::string>> selectedChatID;
    // The message of the app's alert, shown while present.
    Observed<std::optional<std::string>> alert;
    Observed<bool> isToolboxFullScreen;
    // Chat id → its attachments, oldest first. Kept in memory only.
    Observed<std::map<std::string, std::vector<ComposerAttachment>>> attachments;
    Observed<bool> showsRemote;
    Observed<std::optional<std::string>> toast;
    // The messages on their way to their chats, in the order they were sent. The app
    // flushes it as it closes; a design that leaves before its canvas folder's listing
    // names no revision.
    ChatOutbox outbox;

    AgentClient& agent() { return *agent_; }
    const std::filesystem::path& saveURL() const { return saveURL_; }

    std::optional<Project> selectedProject() const;
    std::optional<Chat> selectedChat() const;
    // The project's toolbox, made on first use and kept for the life of the app.
    Toolbox& toolbox(const Project& project);
    // Writes the whole workspace; a failure becomes the alert.
    void save();
    // Shows the text for 2.5 seconds, unless a newer toast replaces it first.
    void showToast(const std::string& text);
    // What the project's row shows: asking when any chat asks, else working when any
    // works, else idle.
    ChatStatus status(const Project& project) const;
    // The same for a project of `workspace`, from the agent's `statuses`; a chat they
    // don't hold counts as idle.
    static ChatStatus status(const Workspace& workspace, const std::map<std::string, ChatStatus>& statuses,
                             const UUID& projectID);

    // The agent client's three reports.
    void chatChanged(const Chat& chat);
    void planAsked(const std::string& chatID, const ClaudePermissionRequest& request);
    void runBrowserCommand(const BrowserCommand& command, const std::string& projectPath,
                           BrowserSession::Reply reply);

    struct PendingPlan {
        std::shared_ptr<ChatMirror> mirror;
        ClaudePermissionRequest request;
        // The agent couldn't write the request's plan to its file: the file holds
        // something else, or nothing.
        bool unsaved = false;
    };
    // The mirrored chat whose pending plan approval is written to `planFile`.
    std::optional<PendingPlan> pendingPlan(const std::filesystem::path& planFile) const;

    // Selects the selected project's unstarted chat, or makes one; without a project,
    // asks for one instead.
    void newChat();
    // Asks for a folder and adds its repository, offering "git init" for a plain folder;
    // the folder is looked at off the main loop, and a toast says so when it doesn't
    // answer within the toolbox's patience.
    void addProject();
    // Adds the repository at `root` and selects it; its support folder is made off the
    // main loop.
    void addProject(const std::filesystem::path& root);
    static std::string folderWaitToast(const std::filesystem::path& folder);
    static std::string copyWaitToast(const std::string& name);
    void selectProject(const Project& project);
    void removeProject(const UUID& projectID);
    void deleteChat(const Chat& chat);

    // Library entries: open in the toolbox, copy to another project (off the main loop,
    // a toast or the alert saying how it went), attach to the selected chat.
    void open(const LibraryEntry& entry);
    void copy(const LibraryEntry& entry, const Project& target);
    void useInChat(const LibraryEntry& entry);
    // Asks the selected chat to design the plan on the front canvas of the selected project.
    void designPlan(const std::filesystem::path& planFile, const std::string& text);
    void sendToSelectedChat(const std::string& text);
    // Sends a message to the mirror's chat after those sent to it before.
    void send(const std::shared_ptr<ChatMirror>& mirror, std::string text);
    // Sends a design on `canvas` to the mirror's chat, in its turn: `message` makes its
    // text for the revision of the canvas folder's listing made as it leaves, or for none
    // when the listing didn't come in time.
    void sendDesign(const std::shared_ptr<ChatMirror>& mirror, CanvasSession& canvas,
                    std::function<std::string(std::optional<int> revision)> message);
    // Attaches a picked element (and its picture, saved in the project folder) to the
    // selected chat, and leaves full screen so the composer shows.
    void attachPick(const PickedElement& element, const std::optional<Bytes>& image);

    // The composer's changes to a chat's attachments.
    void removeAttachment(const std::string& chatID, const UUID& attachmentID);
    std::vector<ComposerAttachment> takeAttachments(const std::string& chatID);

    // What the person is told at start when the workspace file couldn't be read.
    static std::string unreadAlert(const Workspace::Unread& unread, const std::filesystem::path& file);

    // What the person is told when the agent can't be started, and why.
    static std::string agentAlert(const std::string& problem);

    // The texts of adding a project.
    static const AppDialogs::FolderRequest addProjectRequest;
    static AppDialogs::Question gitInitQuestion(const std::string& folderName);

private:
    AppModel(std::filesystem::path saveURL, Services services);
    void start();

    std::filesystem::path saveURL_;
    Services services_;
    std::shared_ptr<AgentClient> agent_;
    std::map<UUID, std::unique_ptr<Toolbox>> toolboxes_;
    // Chats deleted while the app runs: reports the agent sent before it heard of the
    // deletion must not bring them back.
    std::set<std::string> deletedChats_;

    // Runs `work` in `folder`'s turn off the main loop and `done` with its result on it,
    // while the model lives; the toast says `waiting` when no answer came within the
    // toolbox's patience.
    template <typename Result>
    void inFolder(const std::filesystem::path& folder, std::function<Result()> work,
                  std::function<void(AppModel&, Result)> done, std::string waiting);
    // Adds the repository of a folder the person chose, or offers "git init".
    void addFolder(const std::filesystem::path& folder);
    void initializeRepository(const std::filesystem::path& folder);
    // Closes the chat in the agent and forgets its mirror and status.
    void closeChat(const std::string& chatID);
    const Project* project(const UUID& id) const;
    void appendAttachment(const std::string& chatID, ComposerAttachment attachment);
    // The selected chat, made first when there is none; absent when none can be.
    std::optional<Chat> chatToAttachTo();
    // Fills the design's held place with `message` for the revision of the canvas
    // folder's listing.
    void fillDesign(const ChatOutbox::Held& held, CanvasSession& canvas,
                    std::function<std::string(std::optional<int> revision)> message);
};

}  // namespace lumbra
