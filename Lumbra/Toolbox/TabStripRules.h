#pragma once

// What the toolbox column's tab strip and add menu show, without a display.

#include <string>
#include <vector>

#include "Icons/Iconoir.h"
#include "Tokens/Color.h"
#include "Toolbox/ToolboxTab.h"

namespace lumbra::TabStripRules {

// A tab's title: the canvas's name, the plan's file name without its extension,
// "Browser" or "Library".
std::string title(const ToolboxTab& tab);

// A tab's icon and the colour it keeps whether or not the tab is in front.
Iconoir icon(ToolboxTab::Kind kind);
const DynamicColor& iconColor(ToolboxTab::Kind kind);

// The close button shows on the front tab and on the tab under the pointer.
bool showsClose(bool inFront, bool hovering);

// The room the strip keeps free at its end for the window's buttons, which lie over the
// window's trailing corner `buttons` wide (their margins included): the part of the
// strip, from `left` and `width` across, that runs under them in a window `window` wide.
double roomForWindowButtons(double left, double width, double window, double buttons);

// The add menu offers at most this many plans, the newest.
inline constexpr std::size_t menuPlans = 8;

// The add menu's sections between "New Canvas" and the divider; an empty list has no
// section.
struct AddMenuSections {
    std::vector<ToolboxTab> canvases;
    std::vector<ToolboxTab> plans;
};
AddMenuSections addMenuSections(const std::vector<std::string>& unopenedCanvases,
                                const std::vector<std::string>& unopenedPlans);

}  // namespace lumbra::TabStripRules
