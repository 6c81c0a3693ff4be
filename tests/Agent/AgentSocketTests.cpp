#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Agent/AgentSocket.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

}  // namespace

TEST(AgentSocket, PathIsInTheDataFolderOfTheWorkspaceFile) {
    IsolatedHome home;
    EXPECT_EQ(AgentSocket::path(), home.dataHome() / "Lumbra/agent.sock");
    EXPECT_FALSE(std::filesystem::exists(home.dataHome())) << "computing the path creates nothing";

    // Worked out afresh on every call, with the XDG fallbacks.
    {
        ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(AgentSocket::path(), home.path() / ".local/share/Lumbra/agent.sock");
    }
    {
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(AgentSocket::path(), home.path() / ".local/share/Lumbra/agent.sock");
    }
    {
        ScopedEnv blank("XDG_DATA_HOME", "/tmp/with blank");
        EXPECT_EQ(AgentSocket::path().string(), "/tmp/with blank/Lumbra/agent.sock");
    }
}

TEST(AgentSocket, PrivateFolderIsCreatedAndTightenedTo0700) {
    IsolatedHome home;
    auto socket = AgentSocket::path();
    AgentSocket::preparePrivateFolder(socket);
    EXPECT_EQ(modeOf(socket.parent_path()), 0700u);

    chmod(socket.parent_path().c_str(), 0755);
    AgentSocket::preparePrivateFolder(socket);
    EXPECT_EQ(modeOf(socket.parent_path()), 0700u);

    // A file where the folder should be is a clear error.
    TempDir dir;
    std::FILE* file = std::fopen((dir / "plain").c_str(), "w");
    std::fclose(file);
    EXPECT_THROW(AgentSocket::preparePrivateFolder(dir / "plain/agent.sock"), AgentSocketError);
}

TEST(AgentSocket, AddressRejectsPathsThatDoNotFitASocketAddress) {
    std::string fits = "/" + std::string(106, 'a');  // 107 bytes and the zero byte
    EXPECT_EQ(AgentSocket::address(fits)->get_path(), fits);

    std::string tooLong = fits + "b";
    try {
        AgentSocket::address(tooLong);
        FAIL() << "a 108-byte path was accepted";
    } catch (const AgentSocketError& error) {
        EXPECT_NE(std::string(error.what()).find("too long: 108 bytes"), std::string::npos) << error.what();
    }
    EXPECT_THROW(AgentSocket::address(""), AgentSocketError);
}
