// The design gallery driven through the accessibility tree, as a screen reader would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "App/AppTestSupport.h"
#include "common/AccessibilityScript.h"
#include "common/ChildProcess.h"
#include "common/TestSupport.h"

using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// Runs the app with `args`, then the script in `mode`; the script's reports, merged.
nlohmann::json drive(const std::vector<std::string>& args, const std::string& mode) {
    IsolatedHome home;
    // The app starts the agent when none runs; it ends with the test.
    LaunchedAgents agents;
    VirtualDisplay display(home.path());
    auto env = display.accessibleEnvironment();
    std::vector<std::string> argv{buildPath("Lumbra/lumbra").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess app(argv, env, home.path() / "app.log");
    return runAccessibilityScript("tests/App/gallery_atspi.py", {mode}, env, home.path() / "atspi.log",
                                  home.path() / "app.log");
}

void expectTheGalleryReadsRight(const nlohmann::json& seen) {
    EXPECT_EQ(seen["segments"], (nlohmann::json{"Auto", "Light", "Dark"}));
    EXPECT_EQ(seen["selected"], (nlohmann::json{"Auto"}));
    EXPECT_EQ(seen["afterDark"], (nlohmann::json{"Dark"}));
    EXPECT_EQ(seen["theme"], (nlohmann::json{"Light"}));
    EXPECT_EQ(seen["disabledSensitive"], false);
    EXPECT_EQ(seen["startSensitive"], true);
    EXPECT_EQ(seen["intentChildren"], (nlohmann::json{"Send without plan mode"}));
    EXPECT_EQ(seen["dividerChildren"], 0);
    EXPECT_EQ(seen["iconNamesInTree"], nlohmann::json::array());
    EXPECT_EQ(seen["images"], 0);
}

}  // namespace

TEST(GalleryAccessibility, TheMainMenuOpensTheGalleryAndItsControlsReadByName) {
    auto seen = drive({}, "menu");
    EXPECT_EQ(seen["windows"], (nlohmann::json{"Lumbra", "Design Gallery"}));
    expectTheGalleryReadsRight(seen);
}

TEST(GalleryAccessibility, TheGalleryOptionOpensItAlone) {
    auto seen = drive({"--gallery"}, "direct");
    EXPECT_EQ(seen["windows"], (nlohmann::json{"Design Gallery"}));
    expectTheGalleryReadsRight(seen);
}
