/*
 * Holds the style rules as one text and hands them to the shared style installer. The constructors
 * of both the chat view and its title bar call `install`, so it runs again for each chat opened
 * and has to bear being repeated.
 */
#include "ChatScreen/ChatViewStyle.h"

#include "ChatScreen/ChatScreenStyle.h"
#include "Styles/DesignStyles.h"

namespace lumbra::ChatViewStyle {

// The view points at a string literal, which lives as long as the program, so callers may keep it
// without copying.
std::string_view sheet() {
    // Everything up to the closing delimiter is CSS read at run time, its comments included.
    // Specificity matters when rules are changed: `.plan:checked` carries one class more than
    // `:hover`, so a checked chip keeps its amber under the pointer. The 999px radius is cut down
    // to what fits: a 26px button with no padding or border gets 13px corners, a circle.
    return R"css(
/* The composer: a rounded surface; its border is drawn inside and takes no room. */
.composer {
  padding: 12px;
}
textview.composer-text, textview.composer-text > text {
  background: none;
  color: @lumbra_text;
  caret-color: @lumbra_text;
}
scrolledwindow.composer-scroller {
  background: none;
}
/* The scroll bar shows only past ten lines: it must not hold the empty field open. */
scrolledwindow.composer-scroller > scrollbar,
scrolledwindow.composer-scroller > scrollbar > range,
scrolledwindow.composer-scroller > scrollbar > range > trough,
scrolledwindow.composer-scroller > scrollbar > range > trough > slider {
  min-height: 0;
  margin-top: 0;
  margin-bottom: 0;
  padding-top: 0;
  padding-bottom: 0;
}
.composer-placeholder {
  color: @lumbra_faintText;
}

/* The Plan and Canvas chips. */
button.composer-chip {
  min-height: 24px;
  min-width: 0;
  padding: 0 10px;
  border-radius: 999px;
  border: none;
  box-shadow: none;
  background-image: none;
  background-color: @lumbra_field;
  color: @lumbra_textSecondary;
}
button.composer-chip:hover {
  background-color: @lumbra_control;
}
button.composer-chip.plan:checked {
  background-color: @lumbra_amber;
  color: @lumbra_onAccent;
}
button.composer-chip.canvas:checked {
  background-color: @lumbra_teal;
  color: @lumbra_onAccent;
}

/* Send and Stop: 26-point circles. */
button.send-button, button.stop-button {
  min-width: 26px;
  min-height: 26px;
  padding: 0;
  border-radius: 999px;
  border: none;
  box-shadow: none;
  background-image: none;
}
button.send-button {
  background-color: @lumbra_amber;
  color: @lumbra_onAccent;
}
button.send-button:disabled {
  background-color: @lumbra_control;
  color: @lumbra_textFaint;
  filter: none;
}
button.stop-button {
  background-color: @lumbra_text;
}
button.send-button:active, button.stop-button:active {
  opacity: 0.75;
}
.stop-square {
  min-width: 9px;
  min-height: 9px;
  border-radius: 2px;
  background-color: @lumbra_ground;
}

/* An attachment waiting in the composer. */
.element-chip {
  min-height: 28px;
  padding: 0 8px;
  border-radius: 12px;
  background-color: @lumbra_amberGround;
  box-shadow: inset 0 0 0 1px alpha(@lumbra_amber, 0.45);
}
button.chip-remove {
  min-width: 0;
  min-height: 0;
  padding: 2px;
  border: none;
  box-shadow: none;
  background: none;
}
)css";
}

void install() {
    ChatScreenStyle::install();
    DesignStyles::addOnce(sheet());
}

}  // namespace lumbra::ChatViewStyle
