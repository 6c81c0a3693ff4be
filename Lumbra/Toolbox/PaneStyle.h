#pragma once

#include <string>

namespace lumbra::PaneStyle {

// The style sheet of the canvas and plan panes: their headers, plain icon buttons and
// the canvas's floating bars. Installed once, by the first pane made.
std::string sheet();
void install();

}  // namespace lumbra::PaneStyle
