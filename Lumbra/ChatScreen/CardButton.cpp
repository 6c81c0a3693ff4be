/*
 * A button that takes its look from style classes set once at construction and passes clicks to
 * the stored action.
 */
#include "ChatScreen/CardButton.h"

#include "ChatScreen/ChatScreenStyle.h"
#include "Tokens/Typography.h"

namespace lumbra {

CardButton::CardButton(const Glib::ustring& title, bool prominent, std::function<void()> action)
    : prominent_(prominent), action_(std::move(action)) {
    ChatScreenStyle::install();
    set_label(title);
    add_css_class("card-button");
    add_css_class(Typography::captionBold.cssClass());
    if (prominent) add_css_class("prominent");
    set_valign(Gtk::Align::CENTER);
    signal_clicked().connect([this] {
        // Calling an empty `std::function` throws, so a button without an action ignores clicks.
        if (action_) action_();
    });
}

}  // namespace lumbra
