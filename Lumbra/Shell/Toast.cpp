#include "Shell/Toast.h"

#include "Tokens/Motion.h"
#include "Tokens/Typography.h"

namespace lumbra {

Toast::Toast(Observed<std::optional<std::string>>& text) : source_(text) {
    add_css_class("toast");
    label_.add_css_class(Typography::caption.cssClass());
    label_.set_valign(Gtk::Align::CENTER);
    label_.set_single_line_mode(true);
    append(label_);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::END);
    set_margin_bottom(24);
    set_can_target(false);
    set_visible(false);
    set_opacity(0);
    source_.changed.connect(sigc::mem_fun(*this, &Toast::refresh));
    refresh();
}

void Toast::refresh() {
    const auto& text = source_.get();
    if (text) {
        label_.set_text(*text);
        set_visible(true);
    } else if (!get_visible()) {
        return;
    }
    double target = text ? 1 : 0;
    fade_ = Motion::fade.animate(*this, get_opacity(), target, [this, target](double value) {
        set_opacity(value);
        if (target == 0 && value <= 0) set_visible(false);
    });
}

}  // namespace lumbra
