#include <ctime>

#include <filesystem>

#include <gtest/gtest.h>

#include "Chat/Library.h"
#include "Chat/LibraryScan.h"
#include "common/LibraryChanges.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

using namespace std::chrono_literals;

// Waits until the clock the file system stamps changes with has moved past this moment,
// so a change made next is stamped later than anything stamped so far.
void pastThisMoment() {
    timespec now{}, stamps{};
    clock_gettime(CLOCK_REALTIME, &now);
    do clock_gettime(CLOCK_REALTIME_COARSE, &stamps);
    while (stamps.tv_sec < now.tv_sec || (stamps.tv_sec == now.tv_sec && stamps.tv_nsec <= now.tv_nsec));
}

struct LibraryScanFixture : ::testing::Test {
    test::TempDir dir;
    Project shop = Project::make(UUID::random(), "shop", (dir / "shop").string(), Date::now());
    ProjectFolder folder{shop.path};
    // The scan's clock, ahead of the real one by `ahead`.
    std::chrono::seconds ahead{0};
    LibraryScan scan{[this] { return std::chrono::system_clock::now() + ahead; }};

    std::vector<LibraryEntry> rescan() {
        auto entries = scan.items({shop});
        pastThisMoment();
        return entries;
    }
};

TEST_F(LibraryScanFixture, FindsWhatAFreshReadFindsThroughEveryKindOfChange) {
    test::libraryBeforeChanges(folder);
    // A clock an hour ahead takes every stamp for settled: the stamps alone must show
    // each change.
    for (auto clockAhead : {0s, 3600s}) {
        SCOPED_TRACE(clockAhead.count());
        ahead = clockAhead;
        std::filesystem::remove_all(folder.root());
        test::libraryBeforeChanges(folder);
        auto before = rescan();
        ASSERT_EQ(before, Library::items(shop));
        for (const auto& change : test::libraryChanges()) {
            SCOPED_TRACE(change.name);
            change.make(folder);
            auto now = scan.changes({shop});
            pastThisMoment();
            ASSERT_TRUE(now) << "the change is taken for no change";
            EXPECT_EQ(*now, Library::items(shop));
            EXPECT_NE(*now, before) << "the change doesn't show";
            before = std::move(*now);
        }
    }
}

TEST_F(LibraryScanFixture, ReadsAgainOnlyWhatChangedAndWhatChangedJustBeforeItsRead) {
    test::libraryBeforeChanges(folder);
    test::writeFile(folder.canvases() / "Cart" / "R1A Home.html", test::boardOfSize("1280x800"));
    // Just written: a change in the same tick of the file system's clock would keep the
    // stamps, so everything is read again until its stamp is old enough to prove something.
    auto first = rescan();
    EXPECT_GT(scan.reads(), 0u);
    EXPECT_EQ(rescan(), first);
    EXPECT_EQ(scan.reads(), 6u) << "the canvases' folder, the two canvases, their two boards, the plan";
    ahead = 3600s;
    EXPECT_EQ(rescan(), first);
    EXPECT_EQ(rescan(), first);
    EXPECT_EQ(scan.reads(), 0u);

    // A board rewritten: that board alone; a board added: its folder and itself.
    test::writeFile(folder.canvases() / "Cart" / "R1A Home.html", test::boardOfSize("1440x900"));
    EXPECT_EQ(rescan(), Library::items(shop));
    EXPECT_EQ(scan.reads(), 1u);
    test::writeFile(folder.canvases() / "Cart" / "R2A Home.html", test::boardOfSize("1440x900"));
    EXPECT_EQ(rescan(), Library::items(shop));
    EXPECT_EQ(scan.reads(), 2u);
    EXPECT_EQ(rescan(), Library::items(shop));
    EXPECT_EQ(scan.reads(), 0u);
}

TEST_F(LibraryScanFixture, HandsOverNothingOnlyWhileWhatItWouldHandOverStaysTheSame) {
    // Canvases and no plans, so only the canvases tell the link below.
    test::writeFile(folder.canvases() / "Settled" / "R1A Start.html", test::boardOfSize("1280x800"));
    test::TempDir otherDir;
    auto other = Project::make(UUID::random(), "other", otherDir.path().string(), Date::now());
    test::writeFile(ProjectFolder(other.path).plans() / "other.md", "# Plan: Other\n");
    ahead = 3600s;
    auto renamed = shop;
    renamed.name = "shop renamed";
    struct Step {
        const char* name;
        std::vector<Project> projects;
        std::function<void()> make;
        bool handedOver;
    };
    auto toLink = [&] {
        std::filesystem::rename(folder.root(), dir / "elsewhere");
        std::filesystem::create_directory_symlink(dir / "elsewhere", folder.root());
    };
    auto back = [&] {
        std::filesystem::remove(folder.root());
        std::filesystem::rename(dir / "elsewhere", folder.root());
    };
    std::vector<Step> steps = {
        {"the first scan", {shop}, {}, true},
        {"nothing changed", {shop}, {}, false},
        {"a project added", {shop, other}, {}, true},
        {"nothing changed, two projects", {shop, other}, {}, false},
        {"the projects' order turned", {other, shop}, {}, true},
        {"a project renamed", {other, renamed}, {}, true},
        {"a project removed", {renamed}, {}, true},
        {"the support folder a link", {renamed}, toLink, true},
        {"nothing changed, the link still there", {renamed}, {}, false},
        {"the support folder back, as it was", {renamed}, back, true},
        {"nothing changed at last", {renamed}, {}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.make) step.make();
        auto now = scan.changes(step.projects);
        ASSERT_EQ(bool(now), step.handedOver);
        std::vector<LibraryEntry> fresh;
        for (const auto& project : step.projects) {
            auto some = Library::items(project);
            fresh.insert(fresh.end(), some.begin(), some.end());
        }
        if (now) {
            EXPECT_EQ(*now, fresh);
        }
        EXPECT_EQ(scan.items(step.projects), fresh);
    }
}

TEST_F(LibraryScanFixture, ALinkPutInPlaceOfTheSupportFolderHidesItsCanvasesAtOnce) {
    test::libraryBeforeChanges(folder);
    ahead = 3600s;
    ASSERT_EQ(rescan().size(), 2u);
    // The same folders, reached through a link: their stamps are the ones cached.
    std::filesystem::rename(folder.root(), dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", folder.root());
    auto now = rescan();
    EXPECT_EQ(now, Library::items(shop));
    EXPECT_TRUE(now.empty());
}

}  // namespace
}  // namespace lumbra
