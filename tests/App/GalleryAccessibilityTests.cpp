// The design gallery driven through the accessibility tree, as a screen reader would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/ChildProcess.h"
#include "common/TestSupport.h"

using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// The display's environment with the accessibility bridge on.
std::vector<std::string> accessibleEnvironment(const VirtualDisplay& display) {
    std::vector<std::string> out;
    for (const auto& entry : display.environment())
        if (entry.rfind("GTK_A11Y=", 0) != 0 && entry.rfind("NO_AT_BRIDGE=", 0) != 0) out.push_back(entry);
    return out;
}

// Runs the app with `args`, then the script in `mode`; the script's reports, merged.
nlohmann::json drive(const std::vector<std::string>& args, const std::string& mode) {
    IsolatedHome home;
    VirtualDisplay display(home.path());
    auto env = accessibleEnvironment(display);
    std::vector<std::string> argv{buildPath("Lumbra/lumbra").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess app(argv, env, home.path() / "app.log");
    auto out = home.path() / "atspi.log";
    ChildProcess script({"/usr/bin/python3", std::string(LUMBRA_SOURCE_DIR) + "/tests/App/gallery_atspi.py", mode}, env,
                        out);
    auto status = script.waitFor(90s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << readFile(out) << "\napp:\n" << readFile(home.path() / "app.log");
    nlohmann::json merged = nlohmann::json::object();
    std::istringstream lines(readFile(out));
    for (std::string line; std::getline(lines, line);)
        if (auto parsed = nlohmann::json::parse(line, nullptr, false); parsed.is_object()) merged.update(parsed);
    return merged;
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
