#include <gtest/gtest.h>

#include <sys/stat.h>

#include <gio/gdesktopappinfo.h>

#include "Agent/AgentSocket.h"
#include "Model/AgentClient.h"
#include "Model/AgentExecutable.h"
#include "Model/LoginItem.h"
#include "App/AppTestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// Starts the desktop entry the way the session does at login; gives the path of the
// program it started, which must be a script written by `recordingProgram`.
std::optional<std::string> launchedBy(const std::filesystem::path& entry, const std::filesystem::path& marker) {
    std::filesystem::remove(marker);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info) return std::nullopt;
    GError* error = nullptr;
    bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    if (!launched) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    if (!runLoopUntil([&] { return readFile(marker).ends_with("\n--\n"); })) return std::nullopt;
    auto text = readFile(marker);
    return text.substr(0, text.size() - 4);
}

// A program at `path` that writes the path it was started as to `marker`.
void recordingProgram(const std::filesystem::path& path, const std::filesystem::path& marker) {
    writeFile(path, "#!/bin/sh\nprintf '%s\\n--\\n' \"$0\" > '" + marker.string() + "'\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

ino_t inode(const std::filesystem::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_ino;
}

}  // namespace

TEST(AgentProgram, TheAppFindsTheAgentOfItsOwnBuild) {
    // This suite's program lies in the build tree beside the agent's folder, as the app does.
    EXPECT_EQ(AgentExecutable::beside(), buildPath("LumbraAgent/lumbra-agent"));
}

TEST(AgentProgram, RegisteringTheLoginItemWritesAnEnabledAutostartEntryOnce) {
    IsolatedHome home;
    auto marker = home.path() / "started";
    auto agent = home.path() / "bin/lumbra-agent";
    recordingProgram(agent, marker);
    EXPECT_EQ(LoginItem::file(), home.path() / ".config/autostart/lumbra-agent.desktop");
    EXPECT_FALSE(LoginItem::isEnabled());

    AgentClient::registerLoginItem([&] { return agent; });
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_EQ(launchedBy(LoginItem::file(), marker), agent.string());
    auto text = readFile(LoginItem::file());
    EXPECT_NE(text.find("Exec=\"" + agent.string() + "\""), std::string::npos) << text;

    // Enabled already: nothing is written, the agent isn't even looked for.
    auto before = inode(LoginItem::file());
    AgentClient::registerLoginItem([]() -> std::filesystem::path { throw std::runtime_error("not asked"); });
    EXPECT_EQ(inode(LoginItem::file()), before);
    EXPECT_EQ(readFile(LoginItem::file()), text);

    // An entry the person hid is not enabled, and registering writes it anew.
    writeFile(LoginItem::file(), "[Desktop Entry]\nType=Application\nExec=/old/lumbra-agent\nHidden=true\n");
    EXPECT_FALSE(LoginItem::isEnabled());
    AgentClient::registerLoginItem([&] { return agent; });
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_EQ(launchedBy(LoginItem::file(), marker), agent.string());

    writeFile(LoginItem::file(), "not a desktop entry");
    EXPECT_FALSE(LoginItem::isEnabled());
}

TEST(AgentProgram, TheAutostartEntryQuotesAnyAgentPath) {
    IsolatedHome home;
    auto marker = home.path() / "started";
    for (std::string name : {"plain", "with space", "dollar $HOME", "quote \" back\\slash `tick`",
                             "semi;colon & amp", "tab\tnewline\n"}) {
        SCOPED_TRACE(name);
        auto folder = home.path() / name;
        std::filesystem::create_directories(folder);
        auto agent = folder / "lumbra-agent";
        recordingProgram(agent, marker);
        LoginItem::enable(agent);
        EXPECT_EQ(launchedBy(LoginItem::file(), marker), agent.string());
    }
    // "%" is doubled as the desktop entry format asks (GLib's launcher refuses such a
    // path before it would undo that, so it isn't launched here).
    auto entry = LoginItem::entry("/opt/100%/lumbra-agent");
    EXPECT_NE(entry.find("Exec=\"/opt/100%%/lumbra-agent\"\n"), std::string::npos) << entry;
}

TEST(AgentProgram, FailuresToRegisterOrLaunchAreOnlyLogged) {
    IsolatedHome home;
    // The config folder is a file, so the autostart folder can't be made.
    writeFile(home.path() / "config-file", "");
    ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config-file").string());
    testing::internal::CaptureStderr();
    AgentClient::registerLoginItem([] { return buildPath("LumbraAgent/lumbra-agent"); });
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Lumbra: couldn't register the helper as a login item: ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    ManualTimer clock;
    auto client = AgentClient::create(
        {AgentSocket::path(), [&] { AgentExecutable::launchDetached(home.path() / "missing/lumbra-agent"); },
         clock.timer()});
    testing::internal::CaptureStderr();
    client->connect();
    ASSERT_TRUE(runLoopUntil([&] { return !clock.calls.empty(); }));
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Lumbra: couldn't start the helper: ", 0), 0u) << log;
    EXPECT_NE(log.find("missing/lumbra-agent"), std::string::npos) << log;
}
