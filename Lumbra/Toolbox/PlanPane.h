#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>

#include "Chat/ClaudePermissionDecision.h"
#include "Icons/Iconoir.h"
#include "Support/Observed.h"
#include "Toolbox/FolderJobs.h"
#include "Toolbox/PlanEditorPage.h"

namespace lumbra {

class AppModel;
class CardButton;
class ChatMirror;
class IconImage;
class PaneNoticeView;

// The plan tab: a header (the plan's title over its file name, the document/Markdown
// switch, "Keep Planning" and "Approve" while Claude Code waits for this plan, else
// "Design", and a menu) over the plan editor page. While on screen it polls the file and
// shows what it holds when its text changes; every edit in the page is written to the
// file at once. The file is looked at, read and written only in the project folder's
// turn, off the main loop (`FolderJobs`), so a folder that doesn't answer holds back
// only this tab: past its patience the tab says it waits for the folder, and an edit
// made meanwhile shows "Not saved" until it is written, the edits written in the order
// made (the latest of those waiting replacing the rest). A write that fails keeps the
// edit and shows "Not saved" until a write succeeds. A request Claude Code waits on is
// shown from the moment it comes, as it carries its plan, then as the file holds it
// once read; also with "Not saved", when the agent couldn't write it to the file
// (whatever the file holds) or the file can't be read; a change of the file's text or a
// saved edit takes over again. What the pane shows is
// tied to that request and told to its chat's mirror, so every approval of it (Approve
// here, the chat's card, its shortcut) sends the plan as shown, once the page has
// reported the edits of every key typed before it (and saved them), without those of
// keys typed after it; while it waits, Approve and Keep Planning are disabled. The pane
// holds its editor page.
class PlanPane : public Gtk::Box {
public:
    struct Timing {
        std::chrono::milliseconds poll{500};
        // How long an approval waits for the page to hand over the keys typed before it;
        // a page that takes longer is approved with the last text it reported.
        std::chrono::milliseconds settle{2000};
        // How long the folder goes without answering before the tab says so.
        std::chrono::milliseconds folderPatience{1000};
    };
    PlanPane(AppModel& model, std::filesystem::path file, std::shared_ptr<PlanEditorPage> editor, Timing timing);
    PlanPane(AppModel& model, std::filesystem::path file, std::shared_ptr<PlanEditorPage> editor)
        : PlanPane(model, std::move(file), std::move(editor), Timing{}) {}
    ~PlanPane() override;

    // A file's content-modification time (seconds and nanoseconds), absent when it
    // can't be read. Blocks on the disk.
    using FileDate = std::optional<std::pair<std::int64_t, std::int64_t>>;
    static FileDate dateOf(const std::filesystem::path& file);

    // What the tab says while its folder doesn't answer: over the page before the plan
    // ever showed, and after the file's name.
    static constexpr const char* stalledTitle = "Waiting for the project folder";
    static std::string stalledText(const std::filesystem::path& file);
    static std::string nameText(const std::filesystem::path& file, bool folderStalled);
    // Why "Not saved" shows while an edit waits for the folder.
    static std::string unwrittenHelp(const std::filesystem::path& file);

    // The rules the header draws by.
    static std::string title(const std::string& text, const std::filesystem::path& file);
    static Iconoir modeIcon(bool markdown) { return markdown ? Iconoir::page : Iconoir::code; }
    static const char* modeHelp(bool markdown) { return markdown ? "Show as a document" : "Edit the Markdown"; }
    static std::string keepPlanningMessage(const std::filesystem::path& file);
    static constexpr const char* approveHelp = "Approve the plan as it is here, with your edits, and let Claude build it";
    static constexpr const char* designHelp = "Draw this plan on the canvas";
    static constexpr const char* notSaved = "Not saved";
    // Why a plan shown as its request carries it is not the file's: the file couldn't be
    // read, or the plan couldn't be written to it.
    static std::string unreadHelp(const std::filesystem::path& file);
    static std::string unsavedHelp(const std::filesystem::path& file);

    // What the page was last told; a change sends it again.
    struct Shown {
        std::string text;
        bool markdown = false;
        bool dark = false;
        std::int64_t ready = 0;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    const std::filesystem::path& file() const { return file_; }
    const std::string& text() const { return text_; }
    bool showsMarkdown() const { return showsMarkdown_; }
    const std::optional<std::string>& saveError() const { return saveError_; }
    // What the page was last told, once it was ready.
    const std::optional<Shown>& pushed() const { return pushed_; }
    // How often the file was read, and looked at (its date, then maybe read) with the
    // answer come, for tests of the poll.
    int reads() const { return reads_; }
    int looks() const { return looks_; }
    // A look or a write of the folder has waited longer than the patience; false again
    // at its answer.
    Observed<bool> folderStalled{false};
    // An edit is on its way to the file, or waits for its turn.
    bool writing() const { return writing_ || unwritten_.has_value(); }

    // One round of the file poll, unless one is under way or an edit is being written:
    // one look at the file's date, a read only when it changed, and what is shown changes
    // only when the file's text did.
    void poll();
    // An edit the page reported: written to the file in its turn, atomically.
    void save(const std::string& text);

    // The pieces, for tests and the accessibility tree.
    Gtk::Label& titleLabel() { return title_; }
    Gtk::Label& notSavedLabel() { return notSaved_; }
    Gtk::Button& modeButton() { return mode_; }
    CardButton& designButton() { return *design_; }
    CardButton& keepPlanningButton() { return *keepPlanning_; }
    CardButton& approveButton() { return *approve_; }
    Gio::SimpleActionGroup& actions() { return *actions_; }

private:
    AppModel& model_;
    std::filesystem::path file_;
    std::shared_ptr<PlanEditorPage> editor_;
    Timing timing_;
    std::string text_;
    bool showsMarkdown_ = false;
    FileDate modified_;
    // The file's text when last read or written; absent before, or when it couldn't be.
    std::optional<std::string> fileText_;
    // The date of a version that was no UTF-8 text: not read again until it changes.
    FileDate refused_;
    std::optional<std::string> saveError_;
    // Why the text is the waiting request's plan and not the file's; absent while it is
    // the file's (or the person's edit).
    std::optional<std::string> fromRequest_;
    // The waiting request what the pane shows was taken for: taken once, so that the
    // person's edits and later files take over from it.
    struct Tie {
        std::weak_ptr<ChatMirror> mirror;
        std::string requestID;
    };
    std::optional<Tie> for_;
    std::optional<Shown> pushed_;
    int reads_ = 0, looks_ = 0;
    // The folder's jobs; what the file held is known once a look answered.
    FolderJobs folder_;
    bool looking_ = false, known_ = false;
    // Counts the edits and the requests taken: a look asked before either is out of date.
    std::uint64_t generation_ = 0;
    // A write under way, and the latest edit waiting for its turn.
    bool writing_ = false;
    std::optional<std::string> unwritten_;
    Gtk::Overlay pageArea_;
    PaneNoticeView* stalled_ = nullptr;
    Gtk::Label title_, fileName_, notSaved_;
    Gtk::Button mode_;
    IconImage* modeIcon_ = nullptr;
    CardButton *keepPlanning_ = nullptr, *approve_ = nullptr, *design_ = nullptr;
    Gtk::MenuButton menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    sigc::connection poll_, ready_, statuses_, appearance_, answering_, stalledShown_;
    std::shared_ptr<PlanPane*> self_;  // the editor's and the page's callbacks hold it weakly

    Gtk::Box& header();
    // Ties the pane to the request waiting on its plan, taking in that request's plan, or
    // unties it when none waits; whether the tie changed.
    bool follow();
    void untie();
    // The file's text. Blocks on the disk.
    static std::optional<std::string> read(const std::filesystem::path& file);
    // What a look at the file found: its date, and its text when it was read.
    struct Look {
        FileDate date;
        bool read = false;
        std::optional<std::string> text;
    };
    // Looks at the file in the folder's turn: reads it when its date is neither `known`
    // nor `refused`, or always with `take`; `then` gets the answer, unless an edit or a
    // request came since.
    void look(bool take, std::function<void(Look)> then);
    // Takes in the file's text as a look found it.
    void looked(Look look);
    void took(Look look, bool unsaved);
    // Hands the edit waiting to the folder, unless a write is under way.
    void write();
    // Follows the waiting request, then draws the header and tells the mirror what is
    // shown; whether the tie changed.
    bool refresh();
    // Answers the request the pane shows, unless a newer one just came (then shown).
    void answerShown(const ClaudePermissionDecision& decision);
    void push();
    void startPolling();
    // Gives the plan as shown at the call, with the edits of every key typed before it
    // (once the page has reported them) and none typed since.
    void readForApproval(std::function<void(std::string)> read);
};

}  // namespace lumbra
