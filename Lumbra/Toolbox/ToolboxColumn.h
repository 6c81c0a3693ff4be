#pragma once

// The main window's toolbox column: the selected project's toolbox as a strip of tabs
// over the front tab's pane, or a placeholder while no project is selected. Follows the
// selection and the toolbox's front tab.

#include <optional>

#include <gtkmm/box.h>

#include "Support/UUID.h"
#include "Toolbox/ToolboxTab.h"

namespace lumbra {

class AppModel;
class Toolbox;

class ToolboxColumn : public Gtk::Box {
public:
    explicit ToolboxColumn(AppModel& model);
    ~ToolboxColumn() override;

    // A column managed by its parent, as the main window takes it.
    static Gtk::Widget* make(AppModel& model);

private:
    AppModel& model_;
    bool built_ = false;
    std::optional<UUID> shownProject_;
    bool paneBuilt_ = false;
    std::optional<ToolboxTab> shownFront_;
    // The canvas session or plan page the shown pane holds: a tab closed and opened
    // again has a new one, and so a new pane.
    const void* shownPage_ = nullptr;
    Gtk::Box pane_;
    sigc::connection selection_;
    sigc::connection workspace_;
    sigc::connection front_;
    sigc::connection pending_;

    // Changes are taken in once the main loop is idle, before the next frame: a pane or
    // button that brings them about is then not let go while its own handler runs.
    void schedule();
    void update();
    void showFront(Toolbox& toolbox);
};

}  // namespace lumbra
