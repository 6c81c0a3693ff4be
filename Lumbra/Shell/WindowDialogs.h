#pragma once

// The app model's questions asked with the desktop's own dialogs, over the window that
// `parent` gives (none: the dialogs stand alone): a folder chooser for "Add Project…"
// and a message dialog with two buttons for "git init".

#include <functional>

#include <gtkmm/window.h>

#include "Model/AppDialogs.h"

namespace lumbra {

class WindowDialogs : public AppDialogs {
public:
    explicit WindowDialogs(std::function<Gtk::Window*()> parent);

    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> answer) override;
    void ask(const Question& question, std::function<void(bool)> answer) override;

private:
    std::function<Gtk::Window*()> parent_;
};

}  // namespace lumbra
