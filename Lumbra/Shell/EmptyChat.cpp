/*
 * Fills the chat column's empty state with one of two sets of widgets, chosen by whether the
 * workspace has projects. Each workspace change runs `refresh` again, which rebuilds the content
 * only when that choice differs. The buttons just call the model.
 */
#include "Shell/EmptyChat.h"

#include "ChatScreen/CardButton.h"
#include "Components/TokenLabel.h"
#include "Model/AppModel.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

EmptyChat::Kind EmptyChat::kind(const Workspace& workspace) {
    return workspace.projects.empty() ? Kind::firstProject : Kind::noChat;
}

EmptyChat::EmptyChat(AppModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL, 16), model_(model) {
    add_css_class("empty-chat");
    set_margin(40);
    set_hexpand(true);
    set_vexpand(true);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    model_.workspace.changed.connect(sigc::mem_fun(*this, &EmptyChat::refresh));
    refresh();
}

void EmptyChat::refresh() {
    auto now = kind(*model_.workspace);
    // `shown_` starts as `firstProject`, so on the first call with no projects the kinds already
    // match; the child check makes that call build the content anyway. Later, going from one
    // project to two keeps `noChat` and the existing widgets.
    if (now == shown_ && get_first_child()) return;
    shown_ = now;
    while (auto* child = get_first_child()) remove(*child);
    // Sets alignment per child and appends it, so the order of the calls below is the order on
    // screen.
    auto centred = [this](Gtk::Widget& widget) {
        widget.set_halign(Gtk::Align::CENTER);
        append(widget);
    };
    if (now == Kind::firstProject) {
        centred(*Gtk::make_managed<TokenLabel>("Add your first project", Typography::sectionTitle, Palette::text));
        auto* explanation = Gtk::make_managed<TokenLabel>(
            "A project is one git repo. Its chats, canvases and plans live with it.", Typography::body,
            Palette::textSecondary);
        explanation->set_wrap(true);
        explanation->set_justify(Gtk::Justification::CENTER);
        explanation->set_xalign(0.5);
        explanation->set_max_width_chars(48);
        centred(*explanation);
        centred(*Gtk::make_managed<CardButton>("Add Project\u2026", true, [this] { model_.addProject(); }));
    } else {
        centred(*Gtk::make_managed<TokenLabel>("No chat open", Typography::sectionTitle, Palette::text));
        centred(*Gtk::make_managed<CardButton>("New Chat", true, [this] { model_.newChat(); }));
    }
}

}  // namespace lumbra
