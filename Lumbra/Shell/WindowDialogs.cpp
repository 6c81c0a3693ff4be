/*
 * Turns each request into a native dialog and hands the outcome to the caller's callback once the
 * person responds. Both methods return as soon as the dialog is up, so whatever the callback needs
 * must live until then. The parent window is looked up anew for each dialog, since it is given as
 * a function and may be null.
 */
#include "Shell/WindowDialogs.h"

#include <adwaita.h>

#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>

namespace lumbra {

WindowDialogs::WindowDialogs(std::function<Gtk::Window*()> parent) : parent_(std::move(parent)) {}

void WindowDialogs::chooseFolder(const FolderRequest& request,
                                 std::function<void(std::optional<std::filesystem::path>)> answer) {
    // The chooser has no room for a message beside its title: the message is the title.
    auto chooser = Gtk::FileChooserNative::create(request.message, Gtk::FileChooser::Action::SELECT_FOLDER,
                                                  request.acceptLabel, "Cancel");
    if (auto* window = parent_()) chooser->set_transient_for(*window);
    chooser->set_modal(true);
    chooser->set_create_folders(true);
    // The chooser keeps itself alive until it has answered.
    chooser->signal_response().connect([chooser, answer](int response) mutable {
        std::optional<std::filesystem::path> folder;
        // Anything but accept leaves `folder` empty, and so does a chosen place with no local
        // path.
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT))
            if (auto file = chooser->get_file(); file && !file->get_path().empty()) folder = file->get_path();
        chooser->hide();
        // The chooser's signal holds this handler and the handler holds the chooser. Resetting
        // breaks that cycle, so the callback is first moved to a local, where it survives the
        // handler.
        auto done = std::move(answer);
        chooser.reset();
        done(folder);
    });
    chooser->show();
}

void WindowDialogs::ask(const Question& question, std::function<void(bool)> answer) {
    auto* parent = parent_();
    auto* dialog = adw_message_dialog_new(parent ? parent->gobj() : nullptr, question.message.c_str(),
                                          question.detail.c_str());
    auto* message = ADW_MESSAGE_DIALOG(dialog);
    adw_message_dialog_add_response(message, "cancel", question.cancelLabel.c_str());
    adw_message_dialog_add_response(message, "confirm", question.confirmLabel.c_str());
    adw_message_dialog_set_response_appearance(message, "confirm", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(message, "confirm");
    // Closing the dialog without a button counts as "cancel", so the callback gets false.
    adw_message_dialog_set_close_response(message, "cancel");
    // A C signal carries only a raw pointer: the callback lives on the heap until the closure is
    // released, when the notifier below deletes it.
    auto* held = new std::function<void(bool)>(std::move(answer));
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
            (*static_cast<std::function<void(bool)>*>(data))(std::string_view(response) == "confirm");
        }),
        held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace lumbra
