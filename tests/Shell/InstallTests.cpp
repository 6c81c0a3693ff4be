// `cmake --install` of this build into a fresh prefix: the two programs, the design
// resources beside them, and the desktop entry and icon that put Lumbra in the launcher.
#include <gtest/gtest.h>

#include <glib.h>

#include "common/ChildProcess.h"
#include "common/TestSupport.h"

using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// Runs `argv` to its end; its output, or a failure with it.
testing::AssertionResult runs(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    std::filesystem::remove(log);
    ChildProcess child(argv, environmentWith({}), log);
    auto status = child.waitFor(eventWait);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << argv[0] << " failed:\n" << readFile(log);
}

}  // namespace

TEST(Install, PutsTheProgramsTheirResourcesAndADesktopEntryUnderThePrefix) {
    TempDir folder;
    // A prefix with a space: the entry's Exec must still name the program.
    auto prefix = folder / "the prefix";
    std::unique_ptr<char, decltype(&g_free)> cmake(g_find_program_in_path("cmake"), g_free);
    ASSERT_TRUE(cmake);
    ASSERT_TRUE(runs({cmake.get(), "--install", LUMBRA_BUILD_DIR, "--prefix", prefix.string()}, folder / "install.log"));

    for (const char* program : {"bin/lumbra", "bin/lumbra-agent"})
        EXPECT_EQ(access((prefix / program).c_str(), X_OK), 0) << program;
    EXPECT_TRUE(std::filesystem::is_directory(prefix / "share/lumbra"));
    for (const char* script : {"share/lumbra/Lumbra/inspect/pick.js", "share/lumbra/Lumbra/inspect/framework.js"})
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix / script)) << script;
    EXPECT_TRUE(std::filesystem::exists(prefix / "share/icons/hicolor/scalable/apps/app.lumbra.Lumbra.svg"));

    auto entry = prefix / "share/applications/app.lumbra.Lumbra.desktop";
    ASSERT_TRUE(runs({"/usr/bin/desktop-file-validate", entry.string()}, folder / "validate.log"));
    EXPECT_EQ(readFile(folder / "validate.log"), "") << "no warnings either";
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr));
    auto text = [&](const char* key) {
        std::unique_ptr<char, decltype(&g_free)> value(g_key_file_get_string(keys, "Desktop Entry", key, nullptr), g_free);
        return std::string(value ? value.get() : "");
    };
    EXPECT_EQ(text("Name"), "Lumbra");
    EXPECT_EQ(text("Icon"), "app.lumbra.Lumbra");
    auto exec = text("Exec");
    g_key_file_free(keys);
    // What the launcher runs: the installed program by its absolute path.
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) << exec;
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(std::string(argv[0]), (prefix / "bin/lumbra").string());
    g_strfreev(argv);
}
