/*
 * Frames content as a text field: the size picks the metrics and the style class, and the focus is
 * one more class that can be switched later.
 */
#include "Components/FieldChrome.h"

#include "Components/GlassSurface.h"

namespace lumbra {

FieldMetrics FieldChrome::metrics(FieldSize size) {
    return size == FieldSize::regular ? FieldMetrics{14, 44, 12} : FieldMetrics{20, 56, 16};
}

FieldChrome::FieldChrome(Gtk::Widget& content, FieldSize size, bool focused) {
    auto m = metrics(size);
    add_css_class("field-chrome");
    add_css_class(size == FieldSize::regular ? "field-regular" : "field-large");
    set_size_request(-1, static_cast<int>(m.minimumHeight));
    content.set_valign(Gtk::Align::CENTER);
    append(content);
    // The glass takes the same corner radius as the metrics, 12 for regular and 16 for large.
    GlassSurface::apply(*this, GlassTone::plain, GlassShape::rounded(m.cornerRadius), false);
    setFocused(focused);
}

void FieldChrome::setFocused(bool focused) {
    focused_ = focused;
    // Repeating a state is harmless, as GTK keeps a class once and ignores removing an absent one.
    if (focused)
        add_css_class("focused");
    else
        remove_css_class("focused");
}

}  // namespace lumbra
