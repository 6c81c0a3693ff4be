#pragma once

// The app's main window, "Lumbra": the sidebar, the chat column and the toolbox column
// side by side under a hidden title bar (the window's controls sit in the sidebar's
// header and the top trailing corner; the header moves the window), the toast over the
// bottom, the Remote Control sheet while the model's `showsRemote` holds, and the
// alert while the model's `alert` holds. It can't be made smaller than 1024 × 640.

#include <functional>
#include <memory>

#include <giomm/menumodel.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/windowcontrols.h>

#include "Shell/ChatColumn.h"

namespace lumbra {

class AppModel;
class MainColumns;
class Sidebar;
class Toast;

class MainWindow : public Gtk::ApplicationWindow {
public:
    // What the chat and toolbox columns show.
    struct Columns {
        ChatColumn::ChatViewFactory chatView;
        std::function<Gtk::Widget*(AppModel&)> toolboxColumn;
    };

    // `menu` is the app's main menu, opened from the window's corner.
    MainWindow(AppModel& model, Glib::RefPtr<Gio::MenuModel> menu, Columns columns);
    ~MainWindow() override;

    Sidebar& sidebar() { return *sidebar_; }
    ChatColumn& chatColumn() { return *chatColumn_; }
    // The sheet's window while it is shown.
    Gtk::Window* sheet() { return sheet_.get(); }
    // The alert's dialog while it is shown.
    GtkWidget* alertDialog() { return alertDialog_; }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    AppModel& model_;
    Gtk::Overlay overlay_;
    Gtk::Box corner_;
    Gtk::MenuButton* menuButton_ = nullptr;
    Gtk::Box fullScreenStrip_;
    Sidebar* sidebar_ = nullptr;
    ChatColumn* chatColumn_ = nullptr;
    MainColumns* columns_ = nullptr;
    Toast* toast_ = nullptr;
    std::unique_ptr<Gtk::Window> sheet_;
    GtkWidget* alertDialog_ = nullptr;

    void followFullScreen();
    void followRemote();
    void followAlert();
};

}  // namespace lumbra
