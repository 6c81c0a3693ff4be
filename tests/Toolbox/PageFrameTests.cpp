#include <gtest/gtest.h>

#include "Pages/PageFrame.h"

using namespace lumbra;

// A page gives the keyboard up only in the direction of the Tab the person pressed in it,
// once for that key: whatever else asks, the keyboard stays in the page.
TEST(PageFrame, LetsTheKeyboardGoOnlyWithThePersonsOwnTab) {
    using Tab = PageFrame::LastTab;
    struct Case {
        GtkDirectionType direction;
        std::optional<Tab> tab;
        bool letsGo;
    } cases[] = {
        {GTK_DIR_TAB_FORWARD, Tab{false, false}, true},
        {GTK_DIR_TAB_BACKWARD, Tab{true, false}, true},
        {GTK_DIR_TAB_FORWARD, std::nullopt, false},   // no Tab since the keyboard came in
        {GTK_DIR_TAB_BACKWARD, Tab{false, false}, false},
        {GTK_DIR_TAB_FORWARD, Tab{true, false}, false},
        {GTK_DIR_TAB_FORWARD, Tab{false, true}, false},  // that Tab has moved it already
        {GTK_DIR_DOWN, Tab{false, false}, false},
        {GTK_DIR_LEFT, Tab{true, false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageFrame::letsGo(c.direction, c.tab), c.letsGo)
            << c.direction << " " << (c.tab ? int(c.tab->backward) * 2 + int(c.tab->used) : -1);
}
