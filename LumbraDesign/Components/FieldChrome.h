#pragma once

// The frame of a text field (or of content playing one): padding left and right, a
// minimum height, plain glass with rounded corners, and a 1-point amber outline
// centred on the edge while it has the focus. Two sizes.

#include <gtkmm/box.h>

namespace lumbra {

enum class FieldSize { regular, large };

struct FieldMetrics {
    double horizontalPadding;
    double minimumHeight;
    double cornerRadius;

    friend bool operator==(const FieldMetrics&, const FieldMetrics&) = default;
};

class FieldChrome : public Gtk::Box {
public:
    FieldChrome(Gtk::Widget& content, FieldSize size, bool focused = false);

    static FieldMetrics metrics(FieldSize size);
    bool focused() const { return focused_; }
    void setFocused(bool focused);

private:
    bool focused_ = false;
};

}  // namespace lumbra
