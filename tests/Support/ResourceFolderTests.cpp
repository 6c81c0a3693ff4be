/*
 * Checks where ResourceFolder looks for a named folder and which candidate it picks, using the
 * running test binary's real location and a temporary tree.
 */
#include <gtest/gtest.h>

#include "Support/ResourceFolder.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

TEST(ResourceFolder, LooksBesideTheExecutableFirstThenUnderThePrefix) {
    auto candidates = ResourceFolder::candidates("LumbraDesign");
    ASSERT_EQ(candidates.size(), 2u);
    // This suite runs from build/tests: its build tree's share/lumbra comes first.
    EXPECT_EQ(candidates[0], buildPath("share/lumbra/LumbraDesign"));
    // Just the last two parts are compared, so the test holds under whatever prefix precedes them.
    EXPECT_EQ(candidates[1].filename(), "LumbraDesign");
    EXPECT_EQ(candidates[1].parent_path().filename(), "lumbra");
    EXPECT_EQ(ResourceFolder::executablePath(), std::filesystem::read_symlink("/proc/self/exe"));
}

TEST(ResourceFolder, TheFirstCandidateThatIsAFolderWins) {
    TempDir root;
    std::filesystem::create_directories(root / "b");
    std::filesystem::create_directories(root / "c");
    writeFile(root / "file", "not a folder");
    // "a" was never created and "file" is a regular file, so both are passed over; "b" beats "c"
    // by order alone.
    EXPECT_EQ(ResourceFolder::first({root / "a", root / "file", root / "b", root / "c"}), root / "b");
    EXPECT_EQ(ResourceFolder::first({root / "a", root / "file"}), std::nullopt);
    EXPECT_EQ(ResourceFolder::first({}), std::nullopt);
}
