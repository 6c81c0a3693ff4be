/*
 * Holds the shell's CSS as one text, which install() hands to the shared design styles. The rules
 * and the widgets meet only through class names: Sidebar adds "sidebar-header", and its list cells
 * add and remove "continues". A name changed on one side alone raises no build error; the widget
 * just loses that styling.
 */
#include "Shell/ShellStyle.h"

#include "Styles/DesignStyles.h"

namespace lumbra::ShellStyle {

// The view points at a string literal, so it stays valid for the whole run and nobody has to keep
// a copy.
std::string_view sheet() {
    // A pseudo-class counts towards a CSS selector's weight, so a rule for a hovered button can
    // beat one that names only the class. That is why selectors such as button.plain and
    // button.chat-row.selected are repeated with their states.
    return R"css(
/* The columns reach the window's top edge: no title bar is drawn. */
window.main-window .hidden-title-bar { min-height: 0; }

/* Plain buttons: the design system's chrome-less buttons (lumbra-button) that don't
   react to the pointer either. */
button.plain, button.plain:hover, button.plain:active, button.plain:checked {
  background: none;
  box-shadow: none;
}

/* The window's own buttons and the main menu beside them keep their ring inside their
   edge, where nothing round them at the window's top cuts it off. */
windowcontrols > button:focus-visible, menubutton.main-menu > button:focus-visible { outline-offset: -2px; }

/* The sidebar. */
.sidebar { background-color: @lumbra_surface; }
.sidebar-header { min-height: 44px; padding: 0 10px; }
button.sidebar-add { min-width: 28px; min-height: 28px; color: @lumbra_textMuted; }
button.project-row { min-height: 32px; padding: 0 8px; border-radius: 8px; color: @lumbra_text; }
button.project-row.open, button.project-row.open:hover { background-color: @lumbra_field; }
/* The open project's chats hang on a line down their leading edge. */
.chat-list-item { padding-left: 6px; box-shadow: inset 1px 0 @lumbra_borderStrong; }
.chat-list-item.continues { padding-bottom: 2px; }
button.new-chat-row { min-height: 28px; padding: 0 10px; color: @lumbra_textSecondary; }
button.chat-row { min-height: 28px; padding: 0 10px; border-radius: 8px; }
button.chat-row.selected, button.chat-row.selected:hover { background-color: @lumbra_control; }
.sidebar-footer { padding: 10px 14px; }

/* The passing notice at the bottom of the window. */
.toast {
  min-height: 32px;
  padding: 0 14px;
  border-radius: 9999px;
  background-color: @lumbra_surfaceRaised;
  box-shadow: inset 0 0 0 1px @lumbra_borderStrong, 0 6px 12px alpha(@lumbra_shadow, 0.3);
  color: @lumbra_text;
}

/* The Remote Control sheet. */
window.sheet { background-color: @lumbra_surface; color: @lumbra_text; }
.remote-sheet { padding: 24px; }
.relay-entry, .relay-entry:focus-within {
  background: none;
  border: none;
  box-shadow: none;
  outline: none;
  min-height: 0;
  padding: 0;
  color: @lumbra_text;
}
/* A QR code is black on white in both appearances: the fixed white and black of the
   palette, with 8 points of white round the modules. */
qr-code { background-color: @lumbra_onDanger; border-radius: 12px; padding: 8px; }
)css";
}

void install() {
    // The colours resolve only where the @lumbra_ names are defined for the same display.
    DesignStyles::addOnce(sheet());
}

}  // namespace lumbra::ShellStyle
