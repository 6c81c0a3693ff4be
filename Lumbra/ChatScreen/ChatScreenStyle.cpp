/*
 * Holds the chat screen's CSS as one string literal and hands it to the design system's styles.
 * The rules meet the widgets only through class names: `CardButton` adds "card-button" and
 * "prominent", `AssistantText` adds "markdown-text" and "code-scroller" among others. A name
 * changed on one side alone raises no compile error; the widget just loses its look. Colours are
 * named tokens that this sheet uses but doesn't define, so they must come from styles added
 * elsewhere.
 */
#include "ChatScreen/ChatScreenStyle.h"

#include "Styles/DesignStyles.h"

namespace lumbra::ChatScreenStyle {

// The view points into a literal, so it stays valid for the whole run. Rule order matters where
// selectors weigh the same: `:disabled` stands after `.prominent`, so an insensitive amber button
// turns grey, and swapping the two would leave it amber. Selectors with more classes win over the
// plain ones: a bubble with both `continued` and `continues` has square corners and no padding
// above or below, keeping 12px at the sides. The bordered cards show the padding sum: 13px plus a
// 1px border makes 14, and an option tile's 9px plus 1px makes 10. A 999px radius exceeds half the
// height, so GTK scales it down to a capsule's round ends.
std::string_view sheet() {
    // Boxes with a fill and an outline get them from the design system's surfaces; a
    // CSS border takes room from the padding, so the cards that still draw one pad a
    // point less than their spacing.
    return R"css(
/* The transcript: rows on the window's ground, no list chrome. */
.transcript, .transcript-list, .transcript-list > row {
  background: none;
  padding: 0;
  border: none;
  box-shadow: none;
}
.transcript-list > row:hover, .transcript-list > row:focus, .transcript-list > row:selected {
  background: none;
  outline: none;
}
/* Transcript text can be selected, not edited: a click shows no caret. */
.transcript label {
  caret-color: transparent;
}

/* The person's message. */
.user-bubble {
  background-color: @lumbra_control;
  color: @lumbra_text;
  padding: 8px 12px;
  border-radius: 12px 12px 4px 12px;
}
/* The pieces of a long message join into one bubble. */
.user-bubble.continued {
  padding-top: 0;
  border-top-left-radius: 0;
  border-top-right-radius: 0;
}
.user-bubble.continues {
  padding-bottom: 0;
  border-bottom-left-radius: 0;
  border-bottom-right-radius: 0;
}
.message-chip {
  padding: 0 10px;
  min-height: 22px;
  border-radius: 999px;
}
.message-chip.amber {
  background-color: @lumbra_amberGround;
  color: @lumbra_amberText;
}
.message-chip.teal {
  background-color: alpha(@lumbra_teal, 0.12);
  color: @lumbra_tealText;
}
.message-chip.annotations {
  min-height: 26px;
}

/* The assistant's text. */
.markdown-text {
  color: @lumbra_textSecondary;
}
label.markdown-text > link {
  color: @lumbra_blueText;
}
.code-block {
  color: @lumbra_textSecondary;
  padding: 10px;
}
/* A code block's text view: on the block's surface, its caret never drawn (as the
   transcript's labels show none) though keys move it to select. */
.code-text, .code-text > text {
  background: none;
  color: inherit;
}
/* A long paragraph's text view: as a label of the paragraph looks. */
textview.prose-text, .prose-text > text {
  background: none;
}
.prose-text > text {
  color: inherit;
}
/* A text view draws its caret in its own colour, not its text's. */
textview.code-text, textview.prose-text {
  caret-color: transparent;
}

/* Notices and the start error. */
.notice-row {
  color: @lumbra_textMuted;
}
.notice-row.error {
  color: @lumbra_dangerText;
}

/* Tool calls. */
button.tool-header {
  padding: 0;
  min-height: 0;
  background: none;
  border: none;
  box-shadow: none;
}
.tool-summary {
  color: @lumbra_textMuted;
}
.tool-row.running .tool-summary {
  color: @lumbra_blueText;
}
.tool-row .done {
  color: @lumbra_textFaint;
}
.tool-row .failed {
  color: @lumbra_danger;
}
.tool-result {
  color: @lumbra_textMuted;
  padding: 10px;
}

/* The buttons of cards: a capsule, amber for the action the card expects. */
button.card-button {
  min-height: 28px;
  min-width: 0;
  padding: 0 14px;
  border-radius: 999px;
  border: none;
  box-shadow: none;
  background-image: none;
  background-color: @lumbra_control;
  color: @lumbra_text;
}
button.card-button.prominent {
  background-color: @lumbra_amber;
  color: @lumbra_onAccent;
}
button.card-button:disabled {
  background-color: @lumbra_control;
  color: @lumbra_textDisabled;
  filter: none;
}
button.card-button:active {
  opacity: 0.75;
}

/* Permission, plan and questions cards. */
.permission-card {
  background-color: @lumbra_amberGround;
  border: 1px solid alpha(@lumbra_amber, 0.45);
  border-radius: 16px;
  padding: 13px;
}
.permission-card .card-icon {
  color: @lumbra_amber;
}
.input-summary {
  color: @lumbra_textSecondary;
  padding: 10px;
}
.plan-box {
  padding: 10px;
}
.plan-box scrollbar, .plan-box scrollbar trough {
  background: none;
  border: none;
}
.card-note {
  color: @lumbra_mutedText;
}
/* The reason field draws no chrome of its own: its frame is the field chrome around it. */
entry.reason-field {
  min-height: 0;
  padding: 0;
  border: none;
  box-shadow: none;
  outline: none;
  background: none;
  color: @lumbra_text;
}
.decided-line {
  color: @lumbra_faintText;
}
button.option-tile {
  /* As tall as what it holds: a label alone makes a short tile. */
  min-height: 0;
  padding: 9px;
  border-radius: 12px;
  background-image: none;
  box-shadow: none;
  background-color: @lumbra_surface;
  border: 1px solid @lumbra_border;
  color: @lumbra_text;
}
button.option-tile.chosen {
  background-color: @lumbra_control;
  border-color: @lumbra_amber;
}
.option-description {
  color: @lumbra_mutedText;
}
)css";
}

// Each `CardButton` calls this from its constructor, so repeated calls are normal and must stay
// cheap and without further effect.
void install() {
    DesignStyles::addOnce(sheet());
}

}  // namespace lumbra::ChatScreenStyle
