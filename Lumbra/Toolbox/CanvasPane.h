#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include "Icons/Iconoir.h"
#include "Pages/CanvasAnnotate.h"
#include "Tokens/Color.h"
#include "Toolbox/CanvasSession.h"

namespace lumbra {

class AppModel;
class CardButton;
class PaneNoticeView;

// The canvas tab: a header (the canvas's name, its board count, "Send N to Chat" while
// the person has marks, "Show in Files") over the session's canvas page, with the
// annotate toolbar and the zoom control floating over the page. While the canvas folder
// doesn't answer, the pane says so: over the page until it has shown boards, beside the
// count once it has. It draws the session's
// state and keeps none of its own; while it is on screen the session's watch runs in
// the pane's appearance, restarted when that changes. The pane holds its session.
class CanvasPane : public Gtk::Box {
public:
    CanvasPane(AppModel& model, std::shared_ptr<CanvasSession> session);
    ~CanvasPane() override;

    // The rules the pane draws by.
    static std::string boardCount(std::size_t boards);
    static std::string sendTitle(std::size_t marks);
    // The header's words beside the name: the board count, and whether the folder answers.
    static std::string countText(std::size_t boards, bool folderStalled);
    static constexpr const char* stalledTitle = "Waiting for the canvas folder";
    static std::string stalledText(const std::filesystem::path& folder);
    static constexpr double zoomStep = 1.25, smallestZoom = 0.05, largestZoom = 2.0;
    static double zoomedOut(double shown);
    static double zoomedIn(double shown);
    static std::string zoomText(double shown);
    static bool fitEnabled(const std::optional<double>& zoom) { return zoom.has_value(); }
    static Iconoir toolIcon(CanvasAnnotate::Tool tool);
    static std::string toolHelp(CanvasAnnotate::Tool tool);
    // The note goes on a board the page shows, so it waits for one: pressed before the
    // page has its boards it would do nothing.
    static bool toolEnabled(CanvasAnnotate::Tool tool, bool rendered, std::size_t boards) {
        return tool != CanvasAnnotate::Tool::note || (rendered && boards > 0);
    }
    static std::string inkHelp(CanvasAnnotate::Ink ink) { return CanvasAnnotate::title(ink); }
    // The ink's fixed colour, the same in both appearances.
    static Color inkColor(CanvasAnnotate::Ink ink);
    static constexpr const char* revealHelp = "Show in Files";

    const CanvasSession& session() const { return *session_; }
    // The pieces, for tests.
    Gtk::Label& countLabel() { return count_; }
    CardButton& sendButton() { return *send_; }
    Gtk::Button& revealButton() { return reveal_; }
    Gtk::Button& toolButton(CanvasAnnotate::Tool tool) { return tools_[std::size_t(tool)]; }
    Gtk::Button& inkButton(CanvasAnnotate::Ink ink) { return inks_[std::size_t(ink)]; }
    Gtk::Button& undoButton() { return undo_; }
    Gtk::Button& zoomOutButton() { return zoomOut_; }
    Gtk::Button& zoomInButton() { return zoomIn_; }
    Gtk::Button& fitButton() { return fit_; }
    Gtk::Label& zoomLabel() { return zoomShown_; }
    PaneNoticeView& stalledNotice() { return *stalled_; }
    // Whether a watch runs, and in which appearance.
    std::optional<bool> watchingDark() const { return watch_ ? std::optional<bool>(watchDark_) : std::nullopt; }

private:
    AppModel& model_;
    std::shared_ptr<CanvasSession> session_;
    Gtk::Label count_;
    CardButton* send_ = nullptr;
    Gtk::Button reveal_;
    Gtk::Overlay pageArea_;
    std::array<Gtk::Button, 4> tools_;
    std::array<Gtk::Button, 4> inks_;
    std::array<Gtk::DrawingArea, 4> inkDots_;
    Gtk::Button undo_, zoomOut_, zoomIn_, fit_;
    Gtk::Label zoomShown_;
    PaneNoticeView* stalled_ = nullptr;
    std::unique_ptr<CanvasSession::Watch> watch_;
    bool watchDark_ = false;
    std::array<sigc::connection, 10> connections_;

    Gtk::Box& header();
    Gtk::Box& annotateToolbar();
    Gtk::Box& zoomControl();
    void refresh();
    void sendMarks();
    void startWatch();
};

}  // namespace lumbra
