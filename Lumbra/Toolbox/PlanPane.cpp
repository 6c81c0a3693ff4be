#include "Toolbox/PlanPane.h"

#include <gdkmm/clipboard.h>
#include <giomm/menu.h>
#include <glibmm/main.h>
#include <sys/stat.h>

#include <stdexcept>

#include "Chat/ProjectFolder.h"
#include "ChatScreen/CardButton.h"
#include "Components/Hairline.h"
#include "Icons/IconImage.h"
#include "Model/AppModel.h"
#include "Model/FileViewer.h"
#include "Pages/PageFrame.h"
#include "Styles/Accessibility.h"
#include "Styles/AppearanceScope.h"
#include "Support/Characters.h"
#include "Support/FolderQueue.h"
#include "Tokens/Typography.h"
#include "Toolbox/PaneNoticeView.h"
#include "Toolbox/PaneStyle.h"
#include "Toolbox/StalledListing.h"

namespace lumbra {

namespace {

void label(Gtk::Label& label, const FontToken& font, const char* color) {
    label.add_css_class(font.cssClass());
    label.add_css_class(color);
    label.set_single_line_mode(true);
    label.set_ellipsize(Pango::EllipsizeMode::END);
    label.set_xalign(0);
}

// The folder whose turn the plan's file waits for: its project's.
std::filesystem::path projectOf(const std::filesystem::path& file) {
    auto folder = ProjectFolder::ofPlan(file);
    return folder ? folder->repo() : file.parent_path();
}

// Writes the plan file atomically; why it couldn't. Blocks on the disk.
std::optional<std::string> writeOut(const std::filesystem::path& file, const std::string& text) {
    try {
        auto folder = ProjectFolder::ofPlan(file);
        if (!folder) throw std::runtime_error(file.string() + " is in no plan folder.");
        folder->writePlan(file.filename().string(), text);
        return std::nullopt;
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace

PlanPane::FileDate PlanPane::dateOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

std::string PlanPane::title(const std::string& text, const std::filesystem::path& file) {
    return ProjectFolder::planTitle(text).value_or(file.stem().string());
}

std::string PlanPane::keepPlanningMessage(const std::filesystem::path& file) {
    return "Keep planning. The plan may have been edited in " + file.string() + ": read it again, then revise it.";
}

std::string PlanPane::unreadHelp(const std::filesystem::path& file) {
    return "This plan is shown as Claude wrote it: " + file.string() + " couldn't be read.";
}

std::string PlanPane::unsavedHelp(const std::filesystem::path& file) {
    return "This plan is shown as Claude wrote it: it couldn't be saved to " + file.string() + ".";
}

std::string PlanPane::stalledText(const std::filesystem::path& file) {
    return projectOf(file).string() + " isn't answering. The plan shows here once it does.";
}

std::string PlanPane::nameText(const std::filesystem::path& file, bool folderStalled) {
    return file.filename().string() + (folderStalled ? " \u00b7 the folder isn't answering" : "");
}

std::string PlanPane::unwrittenHelp(const std::filesystem::path& file) {
    return projectOf(file).string() + " isn't answering: the edit is saved to " + file.string() + " once it does.";
}

PlanPane::PlanPane(AppModel& model, std::filesystem::path file, std::shared_ptr<PlanEditorPage> editor, Timing timing)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(model),
      file_(std::move(file)),
      editor_(std::move(editor)),
      timing_(timing),
      folder_(projectOf(file_), folderStalled, timing.folderPatience),
      self_(std::make_shared<PlanPane*>(this)) {
    PaneStyle::install();
    add_css_class("plan-pane");
    append(header());
    append(*Gtk::make_managed<Hairline>());
    pageArea_.set_child(*Gtk::make_managed<PageFrame>(*Glib::wrap(GTK_WIDGET(editor_->page()))));
    stalled_ = Gtk::make_managed<PaneNoticeView>(Iconoir::folder, stalledTitle);
    stalled_->show(stalledText(file_));
    pageArea_.add_overlay(*stalled_);
    pageArea_.set_vexpand(true);
    append(pageArea_);
    stalledShown_ = folderStalled.changed.connect([this] { refresh(); });

    ready_ = editor_->bridge().readyCount.changed.connect(sigc::mem_fun(*this, &PlanPane::push));
    // A request that comes or goes changes its chat's status.
    statuses_ = model_.agent().statuses.changed.connect([this] {
        if (refresh()) push();
    });
    appearance_ = AppearanceScope::changed().connect(sigc::mem_fun(*this, &PlanPane::push));
    // Shown again, the page is told the plan again.
    signal_map().connect([this] {
        pushed_.reset();
        refresh();
        push();
        startPolling();
    });
    signal_unmap().connect([this] { poll_.disconnect(); });
    refresh();
}

PlanPane::~PlanPane() {
    for (auto* connection : {&poll_, &ready_, &statuses_, &appearance_, &stalledShown_}) connection->disconnect();
    // An edit still waiting for its turn is written all the same, after those before it.
    if (unwritten_)
        FolderQueue::projects().post(folder_.folder(),
                                     [file = file_, text = std::move(*unwritten_)] { writeOut(file, text); });
    untie();
    self_.reset();
    // The page belongs to the editor: its frame lets go of it as it goes.
}

Gtk::Box& PlanPane::header() {
    auto* row = &PaneStyle::headerRow(Iconoir::clipboardCheck, "fg-amber", 48);

    auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    titles->set_valign(Gtk::Align::CENTER);
    titles->set_hexpand(true);
    label(title_, Typography::captionBold, "fg-text");
    label(fileName_, Typography::monoSmall, "fg-textMuted");
    fileName_.set_text(file_.filename().string());
    titles->append(title_);
    titles->append(fileName_);
    row->append(*titles);

    label(notSaved_, Typography::caption, "plan-not-saved");
    notSaved_.set_text(notSaved);
    notSaved_.set_valign(Gtk::Align::CENTER);
    notSaved_.set_margin_start(8);
    row->append(notSaved_);

    mode_.add_css_class("pane-icon");
    mode_.set_focusable(false);
    mode_.set_focus_on_click(false);
    mode_.set_size_request(26, 26);
    mode_.set_valign(Gtk::Align::CENTER);
    modeIcon_ = Gtk::make_managed<IconImage>(modeIcon(false), 16);
    modeIcon_->add_css_class("fg-textSecondary");
    modeIcon_->set_halign(Gtk::Align::CENTER);
    modeIcon_->set_valign(Gtk::Align::CENTER);
    mode_.set_child(*modeIcon_);
    mode_.signal_clicked().connect([this] {
        showsMarkdown_ = !showsMarkdown_;
        refresh();
        push();
        // The Markdown takes the keyboard at once: the page shows the field before it
        // takes any key typed after this click.
        if (showsMarkdown_) gtk_widget_grab_focus(GTK_WIDGET(editor_->page()));
    });
    row->append(mode_);

    keepPlanning_ = Gtk::make_managed<CardButton>("Keep Planning", false, [this] {
        answerShown(ClaudePermissionDecision::deny(keepPlanningMessage(file_), false));
    });
    // The mirror gives the approval the plan as shown here (`refresh` tells it).
    approve_ = Gtk::make_managed<CardButton>("Approve", true, [this] { answerShown(ClaudePermissionDecision::allow()); });
    approve_->set_tooltip_text(approveHelp);
    Accessibility::setDescription(*approve_, approveHelp);
    design_ = Gtk::make_managed<CardButton>("Design", false, [this] { model_.designPlan(file_, text_); });
    design_->set_tooltip_text(designHelp);
    Accessibility::setDescription(*design_, designHelp);
    for (auto* button : {keepPlanning_, approve_, design_}) {
        button->set_hexpand(false);
        row->append(*button);
    }

    actions_ = Gio::SimpleActionGroup::create();
    actions_->add_action("copy-markdown", [this] {
        if (auto display = get_display()) display->get_clipboard()->set_text(text_);
    });
    actions_->add_action("show-in-files", [this] { FileViewer::reveal(file_); });
    insert_action_group("plan", actions_);
    auto menu = Gio::Menu::create();
    menu->append("Copy Markdown", "plan.copy-markdown");
    menu->append("Show in Files", "plan.show-in-files");
    menu_.set_menu_model(menu);
    menu_.set_always_show_arrow(false);
    menu_.set_has_frame(false);
    menu_.add_css_class("pane-icon");
    menu_.set_valign(Gtk::Align::CENTER);
    menu_.set_focus_on_click(false);
    auto* more = Gtk::make_managed<IconImage>(Iconoir::moreHoriz, 16);
    more->add_css_class("fg-textMuted");
    menu_.set_child(*more);
    menu_.set_tooltip_text("More");
    Accessibility::setLabel(menu_, "More");
    row->append(menu_);
    return *row;
}

void PlanPane::answerShown(const ClaudePermissionDecision& decision) {
    // A request that came since the tab last showed one waits for its own answer: the tab
    // shows its plan first.
    if (refresh()) {
        push();
        return;
    }
    if (auto pending = model_.pendingPlan(file_)) pending->mirror->answer(pending->request, decision);
}

std::optional<std::string> PlanPane::read(const std::filesystem::path& file) {
    // Only a regular file is read, without waiting: a FIFO or device never stalls the reader.
    // Nor through a link: a plan that is one, or in a linked folder, is no plan.
    auto folder = ProjectFolder::ofPlan(file);
    return folder ? folder->readPlan(file.filename().string()) : std::nullopt;
}

void PlanPane::look(bool take, std::function<void(Look)> then) {
    folder_.run<Look>(
        [file = file_, known = modified_, refused = refused_, take, stalled = StalledListing::current()] {
            stalled.waitForAny({file.filename().string()});
            Look found{dateOf(file), false, std::nullopt};
            if (!take && (found.date == known || (found.date && found.date == refused))) return found;
            found.read = true;
            found.text = read(file);
            return found;
        },
        [this, asked = generation_, take, then = std::move(then)](Look found) {
            ++looks_;
            known_ = true;
            if (!take) looking_ = false;
            if (found.read) ++reads_;
            // The file as it was before an edit or a request that came since says nothing
            // of what to show now.
            if (asked == generation_) then(std::move(found));
        });
}

void PlanPane::untie() {
    answering_.disconnect();
    if (!for_) return;
    if (auto mirror = for_->mirror.lock()) mirror->unshowPlan(for_->requestID);
    for_.reset();
}

bool PlanPane::follow() {
    auto pending = model_.pendingPlan(file_);
    if (pending && for_ && for_->mirror.lock() == pending->mirror && for_->requestID == pending->request.requestID)
        return false;
    bool wasTied = for_.has_value();
    untie();
    if (!pending) return wasTied;
    for_ = Tie{pending->mirror, pending->request.requestID};
    // While an approval of it waits for its plan, the header can't send another.
    answering_ = pending->mirror->signalAnswering.connect([this] { refresh(); });
    // From now on the pane shows this request's plan: as Claude wrote it until the file
    // is read, then as the file holds it, unless the agent couldn't save it (whatever the
    // file holds) or the file can't be read. Only a later change of the file's text
    // takes over.
    saveError_.reset();
    refused_.reset();
    ++generation_;
    known_ = true;
    text_ = pending->request.plan().value_or("");
    fromRequest_ = pending->unsaved ? std::optional(unsavedHelp(file_)) : std::nullopt;
    look(true, [this, unsaved = pending->unsaved](Look found) { took(std::move(found), unsaved); });
    return true;
}

void PlanPane::took(Look found, bool unsaved) {
    modified_ = found.date;
    fileText_ = found.text && characters::isUTF8(*found.text) ? found.text : std::nullopt;
    if (unsaved) return;
    if (fileText_) {
        text_ = *fileText_;
        fromRequest_.reset();
    } else {
        fromRequest_ = unreadHelp(file_);
    }
    refresh();
    push();
}

bool PlanPane::refresh() {
    bool taken = follow();
    title_.set_text(title(text_, file_));
    bool stalled = folderStalled.get();
    fileName_.set_text(nameText(file_, stalled));
    stalled_->set_visible(stalled && !known_);
    // An edit waiting for the folder is no saved one.
    bool waits = stalled && writing();
    notSaved_.set_visible(saveError_ || fromRequest_ || waits);
    notSaved_.set_tooltip_text(waits ? unwrittenHelp(file_) : saveError_ ? *saveError_ : fromRequest_.value_or(""));
    modeIcon_->setIcon(modeIcon(showsMarkdown_));
    mode_.set_tooltip_text(modeHelp(showsMarkdown_));
    Accessibility::setLabel(mode_, modeHelp(showsMarkdown_));
    bool waiting = for_.has_value();
    keepPlanning_->set_visible(waiting);
    approve_->set_visible(waiting);
    design_->set_visible(!waiting);
    auto mirror = for_ ? for_->mirror.lock() : nullptr;
    bool answering = mirror && mirror->isAnswering(for_->requestID);
    // The keyboard goes where it would once the answer leaves and the buttons go: GTK
    // would otherwise drop it from a button that can no longer be pressed.
    if (answering && (approve_->has_focus() || keepPlanning_->has_focus()))
        gtk_widget_grab_focus(GTK_WIDGET(editor_->page()));
    keepPlanning_->set_sensitive(!answering);
    approve_->set_sensitive(!answering);
    // Whatever approves the request (this header, the chat's card, its shortcut) sends
    // the plan as shown here.
    if (mirror)
        mirror->showPlan(for_->requestID, text_, [weak = std::weak_ptr<PlanPane*>(self_), shown = text_](auto read) {
            // An approval holds the chat's later requests until it is read: a pane gone
            // meanwhile answers with what it showed.
            if (auto held = weak.lock())
                (*held)->readForApproval(std::move(read));
            else
                read(shown);
        });
    return taken;
}

void PlanPane::readForApproval(std::function<void(std::string)> read) {
    // Keys typed just before may still be on their way to the page, and their edits on
    // the way back: the plan is as shown now with the last of those edits, and without
    // the edits of keys typed since.
    editor_->settle(timing_.settle, [read = std::move(read), asked = text_](std::optional<std::string> edited) {
        read(edited.value_or(asked));
    });
}

void PlanPane::startPolling() {
    poll_.disconnect();
    poll();
    poll_ = Glib::signal_timeout().connect(
        [this] {
            poll();
            return true;
        },
        static_cast<unsigned>(timing_.poll.count()));
}

void PlanPane::poll() {
    // One look at a time, so a folder that doesn't answer gathers no queue of them; none
    // while the pane's own write is on its way, whose answer tells the file's new date.
    if (looking_ || writing()) return;
    looking_ = true;
    look(false, [this](Look found) { looked(std::move(found)); });
}

void PlanPane::looked(Look found) {
    refresh();
    if (!found.read || !found.text) return;
    if (!characters::isUTF8(*found.text)) {
        refused_ = found.date;
        return;
    }
    modified_ = found.date;
    // A file written again with the text it held (a sync tool, an editor saving without a
    // change) changes nothing shown.
    if (found.text == fileText_) return;
    fileText_ = found.text;
    text_ = std::move(*found.text);
    saveError_.reset();
    fromRequest_.reset();
    refresh();
    push();
}

void PlanPane::save(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    ++generation_;
    // The edits are written in the order made: one waiting for its turn gives way to a later one.
    unwritten_ = text;
    write();
    // The page shows this text already. Sent back, it would arrive after the next keys
    // typed and take them out of the field again.
    if (pushed_) pushed_->text = text_;
    refresh();
    push();
}

void PlanPane::write() {
    if (writing_ || !unwritten_) return;
    writing_ = true;
    struct Written {
        std::optional<std::string> error;
        FileDate date;
    };
    auto text = std::move(*unwritten_);
    unwritten_.reset();
    folder_.run<Written>(
        [file = file_, text]() -> Written {
            auto error = writeOut(file, text);
            return {error, error ? std::nullopt : dateOf(file)};
        },
        [this, text](Written written) {
            writing_ = false;
            if (written.error) {
                // The edit stays in the pane and the page until a later write succeeds.
                saveError_ = written.error;
            } else {
                saveError_.reset();
                fromRequest_.reset();
                fileText_ = text;
                modified_ = written.date;
            }
            write();
            refresh();
        });
}

void PlanPane::push() {
    auto& bridge = editor_->bridge();
    Shown shown{text_, showsMarkdown_, AppearanceScope::scheme(*this) == ColorScheme::dark, bridge.readyCount.get()};
    if (!get_mapped() || shown.ready < 1 || shown == pushed_) return;
    // The page has this theme already (or on its way, ahead of what is sent now): the
    // plan goes at once, so that it reaches the page ahead of the keys typed next.
    bool themed = pushed_ && pushed_->dark == shown.dark && pushed_->ready == shown.ready;
    pushed_ = shown;
    std::weak_ptr<PlanPane*> weak = self_;
    editor_->onEdit = [weak](const std::string& text) {
        if (auto held = weak.lock()) (*held)->save(text);
    };
    if (themed) {
        bridge.send(PlanEditorPage::showMessage(file_.string(), shown.text, shown.markdown));
        return;
    }
    // A newer push supersedes one whose theme is still on its way.
    editor_->setTheme(shown.dark, [weak, shown] {
        auto held = weak.lock();
        if (!held || (*held)->pushed_ != shown) return;
        auto& pane = **held;
        pane.editor_->bridge().send(PlanEditorPage::showMessage(pane.file_.string(), shown.text, shown.markdown));
    });
}

}  // namespace lumbra
