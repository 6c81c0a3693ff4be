#include "Toolbox/ToolboxColumnStyle.h"

#include "Styles/DesignStyles.h"

namespace lumbra::ToolboxColumnStyle {

std::string_view sheet() {
    return R"css(
.tab-strip { min-height: 44px; padding: 0 10px; }
/* A tab: its two top corners rounded, square at the bottom where it meets its pane. */
.tab-button { min-height: 32px; border-radius: 8px 8px 0 0; }
.tab-button.front { background-color: @lumbra_ground; }
button.tab-select, button.tab-close {
  min-width: 0;
  min-height: 32px;
  border: none;
  border-radius: 0;
  box-shadow: none;
  background: none;
}
button.tab-select { padding: 0 0 0 12px; }
/* The ring of a tab with the keyboard runs round the whole tab, in its shape, inside its
   edge (the strip cuts what lies outside a tab); the label keeps clear of it. */
button.tab-select:focus-visible { outline: none; }
.tab-button:focus-within:focus-visible { outline: 2px solid @lumbra_amberText; outline-offset: -2px; }
button.tab-close { padding: 0 12px 0 6px; }
menubutton.tab-add { margin: 0 0 8px 6px; }
menubutton.tab-add > button { min-width: 0; min-height: 0; padding: 2px; background: none; box-shadow: none; }
)css";
}

void install() {
    DesignStyles::addOnce(sheet());
}

}  // namespace lumbra::ToolboxColumnStyle
