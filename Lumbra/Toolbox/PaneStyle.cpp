/*
 * Makes one style sheet for the panes' classes, registers it through `install`, and builds header
 * rows that get their padding from its `pane-header` rule.
 */
#include "Toolbox/PaneStyle.h"

#include "Icons/IconImage.h"
#include "Styles/DesignStyles.h"
#include "Tokens/Elevation.h"

namespace lumbra::PaneStyle {

namespace {

// The floating bars' shadow: black at 35 %, 16 points of blur, 8 points down.
constexpr Elevation barShadow{0.35, 16, 8};

}  // namespace

std::string sheet() {
    // Icon buttons lose the theme's minimum size and padding, so a size request decides, such as
    // the 26 by 26 of the plan pane's mode button.
    return R"css(
.pane-header { padding: 0 14px; }
button.pane-icon, menubutton.pane-icon > button {
  min-width: 0;
  min-height: 0;
  padding: 0;
  border: none;
  box-shadow: none;
  background: none;
  border-radius: 8px;
}
button.pane-icon:hover, menubutton.pane-icon > button:hover { background-color: alpha(@lumbra_text, 0.06); }
.canvas-bar {
  padding: 0 4px;
  min-height: 40px;
  border-radius: 16px;
  background-color: @lumbra_field;
  border: 1px solid @lumbra_borderStrong;
  box-shadow: )css" +
           barShadow.css() + R"css(;
}
.canvas-bar-divider { min-width: 1px; min-height: 20px; margin: 0 4px; background-color: @lumbra_borderStrong; }
button.canvas-tool { color: @lumbra_textSecondary; }
button.canvas-tool.current { color: @lumbra_text; background-color: @lumbra_control; }
button.canvas-tool:disabled { color: @lumbra_textMuted; }
button.canvas-fit { padding: 0 8px; color: @lumbra_textSecondary; }
button.canvas-fit:disabled { color: @lumbra_textMuted; }
.plan-not-saved { color: @lumbra_danger; }
)css";
}

void install() {
    // Built on the first call only; later calls pass the same string.
    static const std::string text = sheet();
    DesignStyles::addOnce(text);
}

Gtk::Box& headerRow(Iconoir icon, const char* iconClass, int height) {
    // Managed: the container the caller appends the row to owns it.
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->add_css_class("pane-header");
    // Width -1 keeps the natural width; the height is a minimum, so a taller child stretches the
    // row.
    row->set_size_request(-1, height);
    auto* image = Gtk::make_managed<IconImage>(icon, 16);
    image->add_css_class(iconClass);
    image->set_valign(Gtk::Align::CENTER);
    row->append(*image);
    return *row;
}

}  // namespace lumbra::PaneStyle
