#pragma once

// The chat column while no chat is selected: with no project yet, an invitation to add
// the first one; otherwise a way to start a chat.

#include <gtkmm/box.h>

#include "Chat/Workspace.h"

namespace lumbra {

class AppModel;

class EmptyChat : public Gtk::Box {
public:
    enum class Kind { firstProject, noChat };

    // "Add your first project" while the workspace has no project, else "No chat open".
    static Kind kind(const Workspace& workspace);

    explicit EmptyChat(AppModel& model);

    Kind shown() const { return shown_; }

private:
    AppModel& model_;
    Kind shown_ = Kind::firstProject;

    void refresh();
};

}  // namespace lumbra
