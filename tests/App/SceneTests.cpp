#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/ChildProcess.h"
#include "common/TestSupport.h"

using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> sceneNames(const std::filesystem::path& folder) {
    auto list = folder / "scenes.txt";
    ChildProcess child({buildPath("Lumbra/lumbra").string(), "--list-scenes"}, environmentWith({}), list);
    EXPECT_TRUE(child.waitFor(eventWait));
    std::vector<std::string> names;
    std::istringstream lines(readFile(list));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

// The critical warnings in a log that the app's own process wrote (under its name, or
// before it has one under "process" and its number). WebKit's processes write to the
// same log: one still starting when the app quits may complain that its bus went away.
std::string appCriticals(const std::string& log, pid_t app) {
    std::string out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if ((line.starts_with("(lumbra:") || line.starts_with("(process:" + std::to_string(app) + ")")) &&
            line.find("CRITICAL") != std::string::npos)
            out += line + "\n";
    return out;
}

}  // namespace

// Every scene renders to a PNG of its window, in both appearances, so scripts/screens
// keeps working as scenes are added. The scenes are dealt out over many tests, two or
// three scenes each, so that each stays inside its time limit even on a machine so busy
// that a render takes minutes.
constexpr int sceneShards = 24;

class EveryScene : public testing::TestWithParam<int> {};

TEST_P(EveryScene, RendersToAPictureInBothAppearances) {
    IsolatedHome home;
    VirtualDisplay display(home.path());
    auto names = sceneNames(home.path());
    ASSERT_FALSE(names.empty());
    for (size_t index = GetParam(); index < names.size(); index += sceneShards) {
        const auto& name = names[index];
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(name + " " + appearance);
            auto file = home.path() / (name + "-" + appearance + ".png");
            auto log = home.path() / (name + "-" + appearance + ".log");
            ChildProcess child({buildPath("Lumbra/lumbra").string(), "--scene", name, "--appearance", appearance,
                                "--screenshot", file.string()},
                               display.environment(), log);
            auto status = child.waitFor(eventWait);
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(log);
            GError* error = nullptr;
            GdkPixbuf* picture = gdk_pixbuf_new_from_file(file.c_str(), &error);
            ASSERT_TRUE(picture) << (error ? error->message : "");
            EXPECT_GT(gdk_pixbuf_get_width(picture), 400);
            EXPECT_GT(gdk_pixbuf_get_height(picture), 300);
            g_object_unref(picture);
            EXPECT_EQ(appCriticals(readFile(log), child.pid()), "") << readFile(log);
            EXPECT_EQ(readFile(log).find("style sheet error"), std::string::npos) << readFile(log);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, EveryScene, testing::Range(0, sceneShards));

TEST(Scenes, AnUnknownSceneOrABadCommandLineIsRefused) {
    IsolatedHome home;
    auto log = home.path() / "scene.log";
    for (std::vector<std::string> args : {std::vector<std::string>{"--scene", "no-such-scene"},
                                          {"--scene", "type-and-icons", "--appearance", "sepia"},
                                          {"--scene"}}) {
        args.insert(args.begin(), buildPath("Lumbra/lumbra").string());
        ChildProcess child(args, environmentWith({}), log);
        auto status = child.waitFor(eventWait);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << readFile(log);
    }
    EXPECT_NE(readFile(log).find("no scene named \"no-such-scene\""), std::string::npos);
}
