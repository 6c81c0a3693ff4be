/*
 * Keeps the CSS of the library pane and its cards as one built-in string and hands it to the
 * design system's styles.
 */
#include "Toolbox/LibraryStyle.h"

#include "Styles/DesignStyles.h"

namespace lumbra::LibraryStyle {

// The view points into a string literal, so it stays valid for the whole run. Everything between
// the raw string's marks reaches GTK as it stands, so notes in there must be CSS comments.
std::string_view sheet() {
    return R"css(
.library-header { min-height: 44px; padding: 0 14px; }
entry.library-search, entry.library-search:focus-within {
  min-height: 24px;
  min-width: 120px;  /* 140 points with the padding */
  padding: 0 10px;
  border: none;
  border-radius: 9999px;
  box-shadow: none;
  background-color: @lumbra_field;
  color: @lumbra_text;
}

/* A card: its surface clipped to a rounded rectangle, with a 1-point outline drawn
   over its content. */
.library-card-column { border-radius: 12px; }
.library-card-outline { border-radius: 12px; box-shadow: inset 0 0 0 1px @lumbra_border; }
.library-card-outline.active { box-shadow: inset 0 0 0 1px @lumbra_borderActive; }
.library-card-footer { padding: 8px 10px; }
/* A row of the grid holds the keyboard only for a card's menu, which shows the ring. */
.library-pane listview > row:focus-visible { outline: none; }
menubutton.library-card-menu > button { min-width: 0; min-height: 0; padding: 2px; background: none; box-shadow: none; }
.plan-preview { padding: 12px; }
)css";
}

// Repeated calls are left to `addOnce`, so no flag is kept here.
void install() {
    DesignStyles::addOnce(sheet());
}

}  // namespace lumbra::LibraryStyle
