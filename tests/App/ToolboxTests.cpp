#include <gtest/gtest.h>
#include <gtkmm.h>

#include "Chat/CanvasFiles.h"
#include "Toolbox/Toolbox.h"
#include "ChatScreen/WidgetSupport.h"
#include "common/TestSupport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace lumbra;
using namespace lumbra::test;

namespace {

std::string names(const Toolbox& toolbox) {
    std::string out;
    for (const auto& tab : *toolbox.tabs) {
        if (tab == toolbox.front.get()) out += "*";
        out += tab.name.empty() ? (tab.kind == ToolboxTab::Kind::browser ? "browser" : "library") : tab.name;
        out += " ";
    }
    return out;
}

// The toolbox once its first listing of the folder has come.
bool listed(const Toolbox& toolbox) { return runLoopUntil([&] { return toolbox.listed.get(); }); }

}  // namespace

TEST(Toolbox, TabsOpenOnceAndClosingTheFrontBringsItsNeighbourForward) {
    TempDir repo;
    CanvasFiles::create("Home", ProjectFolder(repo.path()));
    CanvasFiles::create("Cart", ProjectFolder(repo.path()));
    Toolbox toolbox(Project::make(UUID::random(), "shop", repo.path().string(), Date::now()), nullptr);
    ASSERT_TRUE(listed(toolbox));
    EXPECT_EQ(names(toolbox), "*Cart Home ");

    toolbox.open(ToolboxTab::browser());
    toolbox.open(ToolboxTab::library());
    toolbox.open(ToolboxTab::browser());
    EXPECT_EQ(names(toolbox), "Cart Home *browser library ");
    toolbox.close(ToolboxTab::browser());
    EXPECT_EQ(names(toolbox), "Cart Home *library ");
    toolbox.close(ToolboxTab::library());
    EXPECT_EQ(names(toolbox), "Cart *Home ");
    toolbox.close(ToolboxTab::canvas("Cart"));
    EXPECT_EQ(names(toolbox), "*Home ");
    toolbox.close(ToolboxTab::plan("absent.md"));
    toolbox.close(ToolboxTab::canvas("Home"));
    EXPECT_EQ(names(toolbox), "");
    EXPECT_FALSE(toolbox.front.get());

    // A browser without a page answers plainly.
    std::optional<BrowserResult> answer;
    toolbox.browser().screenshot([&](BrowserResult result) { answer = result; });
    EXPECT_EQ(answer, (BrowserResult{std::nullopt, std::nullopt, "Lumbra can't use its browser now."}));
}

TEST(Toolbox, NewCanvasesOpenInFrontAndAFailureIsOnlyLogged) {
    GtkSession::get();  // a canvas session shows its page
    TempDir repo;
    Toolbox toolbox(Project::make(UUID::random(), "shop", repo.path().string(), Date::now()), nullptr);
    toolbox.newCanvas("");
    std::optional<std::string> made;
    toolbox.newCanvas("", [&](std::optional<std::string> name) { made = name; });
    ASSERT_TRUE(runLoopUntil([&] { return made.has_value(); }));
    EXPECT_EQ(made, "Canvas 2");
    EXPECT_EQ(names(toolbox), "Canvas *Canvas 2 ");
    auto& session = toolbox.canvasSession("Canvas 2");
    EXPECT_EQ(session.folder(), repo.path() / ".lumbra/canvas/Canvas 2/");
    EXPECT_TRUE(session.boards->empty());
    EXPECT_EQ(&toolbox.canvasSession("Canvas 2"), &session);

    std::filesystem::remove_all(repo.path() / ".lumbra");
    writeFile(repo.path() / ".lumbra", "a file");
    testing::internal::CaptureStderr();
    bool told = false;
    toolbox.newCanvas("Flows", [&](std::optional<std::string> name) { told = !name; });
    EXPECT_TRUE(runLoopUntil([&] { return told; }));
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Lumbra: couldn't make a canvas in " + repo.path().string() + ": ", 0), 0u) << log;
    EXPECT_EQ(names(toolbox), "Canvas *Canvas 2 ");
}

TEST(Toolbox, PlanEditorsAreKeptPerPlanUntilTheirTabCloses) {
    GtkSession::get();  // an editor page is a web view
    TempDir repo;
    Toolbox toolbox(Project::make(UUID::random(), "shop", repo.path().string(), Date::now()), nullptr);
    toolbox.open(ToolboxTab::plan("fix-login.md"));
    toolbox.open(ToolboxTab::plan("ship.md"));
    auto& login = toolbox.planEditor("fix-login.md");
    EXPECT_EQ(&toolbox.planEditor("fix-login.md"), &login);
    EXPECT_NE(&toolbox.planEditor("ship.md"), &login);

    // A pane still showing the page keeps it after the tab closed; reopening makes a new one.
    auto shown = login.shared_from_this();
    toolbox.close(ToolboxTab::plan("fix-login.md"));
    toolbox.open(ToolboxTab::plan("fix-login.md"));
    EXPECT_NE(&toolbox.planEditor("fix-login.md"), shown.get());
    EXPECT_NE(shown->page(), nullptr);

    // Closing a canvas of the same name leaves the plan's page alone.
    auto* ship = &toolbox.planEditor("ship.md");
    toolbox.close(ToolboxTab::canvas("ship.md"));
    EXPECT_EQ(&toolbox.planEditor("ship.md"), ship);
}

// A project folder that doesn't answer (a network mount gone away) holds back only what
// needs it: the toolbox is made at once, says after a short while that the folder isn't
// answering, opens other tabs meanwhile, and fills in once the folder answers, with the
// canvas asked for meanwhile made behind the listing.
TEST(Toolbox, AFolderThatDoesntAnswerHoldsBackOnlyItsListingAndTheToolboxSaysSo) {
    GtkSession::get();  // a canvas session shows its page
    TempDir repo, hold;
    CanvasFiles::create("Home", ProjectFolder(repo.path()));
    writeFile(hold.path() / "stalled", "Home\n");
    ScopedEnv stalled{"LUMBRA_TEST_STALLED_LISTING", (hold.path() / "stalled").string()};
    Toolbox toolbox(Project::make(UUID::random(), "shop", repo.path().string(), Date::now()), nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return toolbox.folderStalled.get(); }));
    EXPECT_FALSE(toolbox.listed.get());
    EXPECT_EQ(names(toolbox), "");
    toolbox.open(ToolboxTab::browser());
    toolbox.newCanvas("");
    EXPECT_EQ(names(toolbox), "*browser ");

    std::filesystem::remove(hold.path() / "stalled");
    ASSERT_TRUE(runLoopUntil([&] { return names(toolbox) == "Home browser *Canvas "; })) << names(toolbox);
    EXPECT_FALSE(toolbox.folderStalled.get());
    EXPECT_EQ(toolbox.unopenedCanvases(), std::vector<std::string>{});
}
