#include "ChatScreen/TranscriptView.h"

#include <adwaita.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>

#include "Agent/ChatMirror.h"
#include "ChatScreen/ChatItemRow.h"

namespace lumbra {

TranscriptView::TranscriptView(ChatMirror& mirror) : mirror_(mirror) {
    add_css_class("transcript");
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_vexpand(true);

    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_activatable(false);
        item->set_selectable(false);
        item->set_child(*Gtk::make_managed<ChatItemRow>(mirror_));
        ++rowsMade_;
    });
    factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = dynamic_cast<ChatItemRow*>(item->get_child());
        auto shown = std::dynamic_pointer_cast<TranscriptItem>(item->get_item());
        if (row && shown) row->bind(shown, item->get_position() == 0);
    });
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        if (auto* row = dynamic_cast<ChatItemRow*>(item->get_child())) row->unbind();
    });

    list_ = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(model_.store()), factory);
    list_->add_css_class("transcript-list");
    // The clamp keeps the column at its width and centred, and still hands the list the
    // scrolling, so rows stay recycled.
    GtkWidget* clamp = adw_clamp_scrollable_new();
    adw_clamp_scrollable_set_maximum_size(ADW_CLAMP_SCROLLABLE(clamp), maximumWidth);
    adw_clamp_scrollable_set_tightening_threshold(ADW_CLAMP_SCROLLABLE(clamp), maximumWidth);
    adw_clamp_scrollable_set_child(ADW_CLAMP_SCROLLABLE(clamp), GTK_WIDGET(list_->gobj()));
    gtk_scrolled_window_set_child(gobj(), clamp);

    model_.sync(mirror_.log());
    logChanged_ = mirror_.signalLog.connect([this] { model_.sync(mirror_.log()); });
}

TranscriptView::~TranscriptView() { logChanged_.disconnect(); }

}  // namespace lumbra
