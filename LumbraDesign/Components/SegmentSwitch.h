#pragma once

// A compact segmented control: a row of segments in a field-coloured capsule, one per
// option; the selected segment carries a glass capsule and the stronger text colour.
// A click writes the selection through the binding; the change animates with
// Motion.quick (the old capsule fades out, the new one in, the label colours follow).
// The selection lives with the owner: after changing it elsewhere the owner calls
// refresh(). A selection that matches no option shows no segment selected.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>

#include "Styles/WidgetClass.h"

namespace lumbra {

// One value offered by a switch: its identity, its label (drawn, and its accessible
// name) and an optional symbol drawn instead of the label.
struct SegmentOption {
    std::string id;
    std::string label;
    std::optional<std::string> symbol;
};

class SegmentSwitch : public WidgetClass, public Gtk::Box {
public:
    // Reads and writes the owner's selection, by option id.
    struct Binding {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };

    // `title` names the control for assistive technology; it is never drawn.
    SegmentSwitch(const std::string& title, Binding selection, std::vector<SegmentOption> options);
    ~SegmentSwitch() override;

    void refresh();
    const std::vector<SegmentOption>& options() const { return options_; }
    // The option shown selected; absent when none matches.
    std::optional<std::size_t> selectedIndex() const;

    class Segment;

private:
    Binding selection_;
    std::vector<SegmentOption> options_;
    std::vector<std::unique_ptr<Segment>> segments_;
};

}  // namespace lumbra
