#include "Shell/MainWindow.h"

#include <adwaita.h>

#include <algorithm>

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/windowhandle.h>

#include "ChatScreen/CardButton.h"
#include "Components/QuietTooltips.h"
#include "Icons/IconImage.h"
#include "Model/AppModel.h"
#include "Shell/MainColumns.h"
#include "Shell/RemoteControlSheet.h"
#include "Shell/ShellStyle.h"
#include "Shell/Sidebar.h"
#include "Shell/Toast.h"
#include "Styles/Accessibility.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// The first widget of the CSS class `name` under `widget` that is on screen.
Gtk::Widget* findDrawn(Gtk::Widget& widget, const char* name) {
    if (!widget.is_drawable()) return nullptr;
    if (widget.has_css_class(name)) return &widget;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findDrawn(*child, name)) return found;
    return nullptr;
}

}  // namespace

MainWindow::MainWindow(AppModel& model, Glib::RefPtr<Gio::MenuModel> menu, Columns columns)
    : model_(model), corner_(Gtk::Orientation::HORIZONTAL, 4), fullScreenStrip_(Gtk::Orientation::VERTICAL) {
    ShellStyle::install();
    set_title("Lumbra");
    set_default_size(1280, 800);
    add_css_class("lumbra-ground");
    add_css_class("main-window");
    // No title bar: the columns reach the window's top edge.
    auto* titleBar = Gtk::make_managed<Gtk::Box>();
    titleBar->add_css_class("hidden-title-bar");
    titleBar->set_visible(false);
    set_titlebar(*titleBar);

    // The window's leading controls and the main menu: in the sidebar's header, or in the
    // strip before the toolbox while it fills the window.
    corner_.append(*Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::START));
    menuButton_ = Gtk::make_managed<Gtk::MenuButton>();
    menuButton_->set_has_frame(false);
    menuButton_->set_child(*Gtk::make_managed<IconImage>(Iconoir::moreHoriz, 18));
    menuButton_->set_tooltip_text("Main Menu");
    menuButton_->add_css_class("fg-textMuted");
    menuButton_->add_css_class("main-menu");
    Accessibility::setLabel(*menuButton_, "Main Menu");
    menuButton_->set_menu_model(menu);
    QuietTooltips::whileOpen(*menuButton_);
    corner_.append(*menuButton_);
    corner_.set_valign(Gtk::Align::CENTER);

    sidebar_ = Gtk::make_managed<Sidebar>(model_);
    chatColumn_ = Gtk::make_managed<ChatColumn>(model_, std::move(columns.chatView));
    auto* toolbox = Gtk::make_managed<Gtk::Box>();
    toolbox->add_css_class("bg-surface");
    auto* toolboxContent = columns.toolboxColumn(model_);
    toolboxContent->set_hexpand(true);
    toolboxContent->set_vexpand(true);
    toolbox->append(*toolboxContent);
    auto* strip = Gtk::make_managed<Gtk::WindowHandle>();
    fullScreenStrip_.add_css_class("bg-surface");
    fullScreenStrip_.set_margin_top(8);
    strip->set_child(fullScreenStrip_);
    columns_ = Gtk::make_managed<MainColumns>(*sidebar_, *chatColumn_, *toolbox, *strip);
    columns_->set_size_request(1024, 640);
    overlay_.set_child(*columns_);

    // The trailing controls (close, and whatever the desktop puts there) at the top corner.
    auto* trailing = Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::END);
    trailing->set_halign(Gtk::Align::END);
    trailing->set_valign(Gtk::Align::START);
    trailing->set_margin(6);
    overlay_.add_overlay(*trailing);
    toast_ = Gtk::make_managed<Toast>(model_.toast);
    overlay_.add_overlay(*toast_);
    overlay_.signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& place) {
            if (child != toast_) return false;
            // The chat's Send (or Stop) button, which the toast must not cover.
            auto* send = findDrawn(*chatColumn_, "send-button");
            if (!send) send = findDrawn(*chatColumn_, "stop-button");
            place = toast_->placement(overlay_, send);
            return true;
        },
        false);
    set_child(overlay_);

    model_.isToolboxFullScreen.changed.connect(sigc::mem_fun(*this, &MainWindow::followFullScreen));
    model_.showsRemote.changed.connect(sigc::mem_fun(*this, &MainWindow::followRemote));
    model_.alert.changed.connect(sigc::mem_fun(*this, &MainWindow::followAlert));
    followFullScreen();
    // Shown once the window is: a sheet and an alert belong on top of it.
    signal_map().connect([this] {
        followRemote();
        followAlert();
    });
}

MainWindow::~MainWindow() {
    if (alertDialog_) gtk_window_destroy(GTK_WINDOW(alertDialog_));
}

// GTK takes the window's frame (the border it draws where nothing draws shadows) from
// the size it is given and hands its content the rest, below nought when the window is
// made smaller than its frame, as it can be with no window manager to hold it to its
// minimum. The content then has nothing to lay out in.
void MainWindow::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::ApplicationWindow::size_allocate_vfunc(std::max(width, 0), std::max(height, 0), baseline);
}

void MainWindow::followFullScreen() {
    bool on = model_.isToolboxFullScreen.get();
    if (auto* parent = corner_.get_parent()) dynamic_cast<Gtk::Box*>(parent)->remove(corner_);
    (on ? fullScreenStrip_ : sidebar_->corner()).append(corner_);
    columns_->setToolboxFullScreen(on);
}

void MainWindow::followRemote() {
    bool shows = model_.showsRemote.get();
    if (!shows) {
        // The sheet goes once the event that closed it (a click in it, say) is over.
        if (sheet_) {
            sheet_->hide();
            Glib::signal_idle().connect_once([closing = std::shared_ptr<Gtk::Window>(std::move(sheet_))] {});
        }
        return;
    }
    if (sheet_ || !get_mapped()) return;
    sheet_ = std::make_unique<Gtk::Window>();
    sheet_->set_title("Remote Control");
    sheet_->add_css_class("sheet");
    auto* noTitleBar = Gtk::make_managed<Gtk::Box>();
    noTitleBar->set_visible(false);
    sheet_->set_titlebar(*noTitleBar);
    sheet_->set_transient_for(*this);
    sheet_->set_modal(true);
    sheet_->set_resizable(false);
    sheet_->set_hide_on_close(true);
    auto* content = Gtk::make_managed<RemoteControlSheet>(model_, [this] { model_.showsRemote.set(false); });
    sheet_->set_child(*content);
    sheet_->set_default_widget(content->doneButton());
    // However it is dismissed (Done, Escape, the desktop), the model hears of it.
    sheet_->signal_close_request().connect(
        [this] {
            model_.showsRemote.set(false);
            return true;
        },
        false);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if (key != GDK_KEY_Escape) return false;
            model_.showsRemote.set(false);
            return true;
        },
        false);
    sheet_->add_controller(keys);
    sheet_->present();
}

void MainWindow::followAlert() {
    const auto& text = model_.alert.get();
    if (alertDialog_) {
        // A new text while the alert is up: the same alert shows it.
        if (text)
            adw_message_dialog_set_body(ADW_MESSAGE_DIALOG(alertDialog_), text->c_str());
        else
            gtk_window_destroy(GTK_WINDOW(alertDialog_));
        return;
    }
    if (!text || !get_mapped()) return;
    auto* dialog = adw_message_dialog_new(GTK_WINDOW(gobj()), "Lumbra", text->c_str());
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "ok", "OK");
    adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "ok");
    adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "ok");
    // The alert is a window of its own: it takes the app's text face, which its heading
    // and body inherit.
    gtk_widget_add_css_class(dialog, Typography::body.cssClass().c_str());
    alertDialog_ = dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<MainWindow*>(self)->alertDialog_ = nullptr;
                     }),
                     this);
    // "OK" and every other way of dismissing it clear the model's alert; the dialog then
    // closes itself.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char*, gpointer data) {
                         auto* self = static_cast<MainWindow*>(data);
                         self->alertDialog_ = nullptr;
                         self->model_.alert.set(std::nullopt);
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace lumbra
