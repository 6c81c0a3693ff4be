#include "ChatScreen/TranscriptView.h"

#include <adwaita.h>

#include "Agent/ChatMirror.h"
#include "ChatScreen/ChatScreenStyle.h"
#include "Styles/Accessibility.h"

namespace lumbra {

TranscriptView::TranscriptView(ChatMirror& mirror) : mirror_(mirror) {
    ChatScreenStyle::install();
    add_css_class("transcript");
    // Tab stops here when no row holds a control: the keys then scroll the transcript,
    // and the ring shows where they go.
    add_css_class("focus-ring-inside");
    Accessibility::setLabel(*this, "Transcript");
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_vexpand(true);
    model_.sync(mirror_.log());
    list_ = Gtk::make_managed<TranscriptList>(model_.store(), mirror_);
    // The clamp keeps the column at its width and centred, and hands the list the
    // scrolling, so only the rows near the view are made.
    GtkWidget* clamp = adw_clamp_scrollable_new();
    adw_clamp_scrollable_set_maximum_size(ADW_CLAMP_SCROLLABLE(clamp), maximumWidth);
    adw_clamp_scrollable_set_tightening_threshold(ADW_CLAMP_SCROLLABLE(clamp), maximumWidth);
    adw_clamp_scrollable_set_child(ADW_CLAMP_SCROLLABLE(clamp), list_->Gtk::Widget::gobj());
    gtk_scrolled_window_set_child(gobj(), clamp);
    logChanged_ = mirror_.signalLog.connect([this] { model_.sync(mirror_.log()); });
}

TranscriptView::~TranscriptView() { logChanged_.disconnect(); }

}  // namespace lumbra
