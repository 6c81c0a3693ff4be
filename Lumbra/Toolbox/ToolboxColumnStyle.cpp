/*
 * Holds the look of the tab strip, its tabs and the add button as one CSS text, and hands it to
 * the design system's styles.
 */
#include "Toolbox/ToolboxColumnStyle.h"

#include "Styles/DesignStyles.h"

namespace lumbra::ToolboxColumnStyle {

std::string_view sheet() {
    // The view points into a string literal, which lasts as long as the program, so it can be kept
    // without a copy. Comments inside the literal are part of the sheet and must be in CSS form.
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
/* The ring of a tab with the keyboard lies inside the tab's edge (the strip cuts what lies
   outside a tab), round at the tab's rounded corner, clear of the label's last letter;
   the close button gives up the room the label's end takes. */
button.tab-select { padding: 0 6px 0 12px; border-radius: 8px 0 0 0; }
button.tab-select:focus-visible { outline-offset: -2px; }
button.tab-close { padding: 0 12px 0 0; }
menubutton.tab-add { margin: 0 0 8px 6px; }
menubutton.tab-add > button { min-width: 0; min-height: 0; padding: 2px; background: none; box-shadow: none; }
)css";
}

void install() {
    DesignStyles::addOnce(sheet());
}

}  // namespace lumbra::ToolboxColumnStyle
