#include "Shell/ChatColumn.h"

#include "Model/AppModel.h"
#include "Shell/EmptyChat.h"

namespace lumbra {

ChatColumn::ChatColumn(AppModel& model, ChatViewFactory chatView)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(model), chatView_(std::move(chatView)) {
    add_css_class("chat-column");
    set_hexpand(true);
    set_vexpand(true);
    model_.selectedChatID.changed.connect(sigc::mem_fun(*this, &ChatColumn::refresh));
    model_.workspace.changed.connect(sigc::mem_fun(*this, &ChatColumn::refresh));
    refresh();
}

void ChatColumn::refresh() {
    auto chat = model_.selectedChat();
    const Project* project = nullptr;
    if (chat)
        for (const auto& candidate : model_.workspace->projects)
            if (candidate.id == chat->projectID) {
                project = &candidate;
                break;
            }
    // A chat whose project has gone can't be shown; the column then invites a new chat.
    if (!chat || !project) {
        if (shownChatID_ || !get_first_child()) {
            shownChatID_.reset();
            show(*Gtk::make_managed<EmptyChat>(model_));
        }
        return;
    }
    if (shownChatID_ == chat->id) return;
    shownChatID_ = chat->id;
    // The first showing asks the agent to open the chat; later ones reuse its mirror.
    show(*chatView_(model_.agent().mirror(*chat, *project)));
}

void ChatColumn::show(Gtk::Widget& content) {
    while (auto* child = get_first_child()) remove(*child);
    content.set_hexpand(true);
    content.set_vexpand(true);
    append(content);
}

}  // namespace lumbra
