/*
 * Plain functions that turn a tab's kind and name, and the strip's measures, into what the strip
 * and its add menu show. They keep no state, so the same input gives the same answer.
 */
#include "Toolbox/TabStripRules.h"

#include <algorithm>
#include <filesystem>

#include "Tokens/Palette.h"

namespace lumbra::TabStripRules {

std::string title(const ToolboxTab& tab) {
    switch (tab.kind) {
        case ToolboxTab::Kind::canvas: return tab.name;
        // Only the last extension goes: "notes.v2.md" gives "notes.v2".
        case ToolboxTab::Kind::plan: return std::filesystem::path(tab.name).stem().string();
        case ToolboxTab::Kind::browser: return "Browser";
        case ToolboxTab::Kind::library: return "Library";
    }
    return {};
}

Iconoir icon(ToolboxTab::Kind kind) {
    switch (kind) {
        case ToolboxTab::Kind::canvas: return Iconoir::designNib;
        case ToolboxTab::Kind::plan: return Iconoir::clipboardCheck;
        case ToolboxTab::Kind::browser: return Iconoir::globe;
        case ToolboxTab::Kind::library: return Iconoir::bookStack;
    }
    return Iconoir::tools;
}

const DynamicColor& iconColor(ToolboxTab::Kind kind) {
    switch (kind) {
        case ToolboxTab::Kind::canvas: return Palette::teal;
        case ToolboxTab::Kind::plan: return Palette::amber;
        case ToolboxTab::Kind::browser:
        case ToolboxTab::Kind::library: break;
    }
    return Palette::textMuted;
}

bool showsClose(bool inFront, bool hovering) { return inFront || hovering; }

// A strip from 300, 500 wide, in a window of 800 with 100 of buttons gives 300 + 500 - 700 = 100;
// one that ends at 650 gives -50, held at 0. The inner max keeps the upper bound from falling
// below the lower, which std::clamp doesn't allow.
double roomForWindowButtons(double left, double width, double window, double buttons) {
    return std::clamp(left + width - (window - buttons), 0.0, std::max(0.0, width));
}

AddMenuSections addMenuSections(const std::vector<std::string>& unopenedCanvases,
                                const std::vector<std::string>& unopenedPlans) {
    AddMenuSections sections;
    for (auto& name : unopenedCanvases) sections.canvases.push_back(ToolboxTab::canvas(name));
    // The first names are kept, so the caller must pass the newest first: twelve plans give eight
    // entries, three give three.
    auto plans = std::min(unopenedPlans.size(), menuPlans);
    for (std::size_t i = 0; i < plans; ++i) sections.plans.push_back(ToolboxTab::plan(unopenedPlans[i]));
    return sections;
}

}  // namespace lumbra::TabStripRules
