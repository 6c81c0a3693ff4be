#pragma once

// An amber capsule showing an intent attached to what the person is about to do, with
// a remove button (44 × 36, wholly clickable) that withdraws it. Exactly 36 points
// high; a long title widens it instead of being cut.

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "Styles/WidgetClass.h"
#include "Icons/IconImage.h"

namespace lumbra {

class IntentChip : public WidgetClass, public Gtk::Box {
public:
    IntentChip(const std::string& symbol, const std::string& title, const std::string& removeLabel,
               std::function<void()> remove);

    Gtk::Button& removeButton() { return removeButton_; }

private:
    std::optional<IconImage> symbol_;
    Gtk::Label title_;
    Gtk::Button removeButton_;
    IconImage removeIcon_;
};

}  // namespace lumbra
