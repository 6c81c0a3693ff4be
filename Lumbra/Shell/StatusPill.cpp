/*
 * Builds the whole pill in its constructor, dot first and label after it with 6 between them; both
 * are managed children, so the box owns them.
 */
#include "Shell/StatusPill.h"

#include "Components/Dot.h"
#include "Components/TokenLabel.h"
#include "Tokens/Typography.h"

namespace lumbra {

StatusPill::StatusPill(const std::string& title, const DynamicColor& color, const DynamicColor& textColor)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
    auto* dot = Gtk::make_managed<Dot>(color, 8);
    dot->set_valign(Gtk::Align::CENTER);
    append(*dot);
    append(*Gtk::make_managed<TokenLabel>(title, Typography::caption, textColor));
    set_valign(Gtk::Align::CENTER);
}

}  // namespace lumbra
