#include <gtest/gtest.h>

#include "Chat/Library.h"
#include "Toolbox/LibraryPane.h"
#include "Toolbox/ModelOnScreen.h"
#include "common/LibraryChanges.h"

namespace lumbra {
namespace {

using LibraryRescan = test::ModelOnScreen;

// The pane left alone on screen, its rescans at their own pace: each change on disk
// shows, and the pane holds what a fresh read finds.
TEST_F(LibraryRescan, EachKindOfChangeOnDiskShowsAtARescanOfThePaneAtRest) {
    auto shop = addRepository("shop");
    ProjectFolder folder(shop.path);
    test::libraryBeforeChanges(folder);
    window = new Gtk::Window();
    window->set_default_size(760, 600);
    auto* pane = Gtk::make_managed<LibraryPane>(*model, shop);
    window->set_child(*pane);
    ASSERT_TRUE(test::present(*window));
    auto fresh = [&] { return Library::items(*model->selectedProject()); };
    ASSERT_TRUE(test::runLoopUntil([&] { return *pane->items == fresh(); }, test::eventWait));
    for (const auto& change : test::libraryChanges()) {
        SCOPED_TRACE(change.name);
        auto before = *pane->items;
        change.make(folder);
        EXPECT_TRUE(test::runLoopUntil([&] { return *pane->items != before && *pane->items == fresh(); },
                                       test::eventWait));
    }
}

}  // namespace
}  // namespace lumbra
