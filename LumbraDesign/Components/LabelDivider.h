#pragma once

// A horizontal divider carrying a centred overline between two hairlines that share the
// rest of the width; the label is never shortened. Read by assistive technology as its
// label.

#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/centerbox.h>

#include "Components/Hairline.h"
#include "Components/Overline.h"
#include "Styles/WidgetClass.h"
#include "Icons/IconImage.h"

namespace lumbra {

class LabelDivider : public WidgetClass, public Gtk::CenterBox {
public:
    explicit LabelDivider(const std::string& label, std::optional<std::string> symbol = std::nullopt);

private:
    Hairline leading_, trailing_;
    Gtk::Box group_;
    std::optional<IconImage> symbol_;
    Overline overline_;
};

}  // namespace lumbra
