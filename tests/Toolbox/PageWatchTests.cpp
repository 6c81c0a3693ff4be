#include <gtest/gtest.h>

#include <vector>

#include "Toolbox/PageWatch.h"

namespace lumbra {
namespace {

// A page made where one that has gone stood is another page: it is watched and counted.
TEST(PageWatch, WatchesANewPageMadeAtAGonePagesAddress) {
    test::PageWatch pages;
    gpointer first = g_object_new(G_TYPE_OBJECT, nullptr);
    pages.look(first);
    pages.look(first);
    EXPECT_EQ(pages.made(), 1);
    EXPECT_EQ(pages.alive(), 1);
    gpointer address = first;
    g_object_unref(first);
    EXPECT_EQ(pages.alive(), 0);

    // The allocator hands a freed block out again soon; objects it makes elsewhere first
    // are held until one lands there.
    std::vector<gpointer> elsewhere;
    gpointer second = nullptr;
    for (int i = 0; i < 100 && !second; ++i) {
        gpointer made = g_object_new(G_TYPE_OBJECT, nullptr);
        if (made == address)
            second = made;
        else
            elsewhere.push_back(made);
    }
    for (auto made : elsewhere) g_object_unref(made);
    if (!second) GTEST_SKIP() << "this allocator made no object at a freed one's address";
    pages.look(second);
    EXPECT_EQ(pages.made(), 2);
    EXPECT_EQ(pages.alive(), 1);
    g_object_unref(second);
    EXPECT_EQ(pages.alive(), 0);
}

}  // namespace
}  // namespace lumbra
