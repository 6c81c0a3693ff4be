/*
 * Checks where the agent's socket file lies, which paths a socket address can hold and who can
 * reach the socket. The path tests compare the result with the folders of an IsolatedHome while
 * XDG_DATA_HOME changes from block to block. The folder tests loosen a mode by hand and expect
 * preparePrivateFolder to bring it back to 0700. The last one connects to a real listener as
 * another user before and after that call.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "Agent/AgentSocket.h"
#include "common/OtherUser.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// Masks off the file type, so a folder whose full mode is 040700 compares equal to 0700. A failed
// stat is recorded but does not end the test.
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
        // XDG base directories must be absolute, so a relative value counts as unset.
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

    // The second call has to correct a folder that it did not create.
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

    // One byte more fills all 108 bytes of sun_path on Linux and leaves no room for the zero byte.
    std::string tooLong = fits + "b";
    try {
        AgentSocket::address(tooLong);
        FAIL() << "a 108-byte path was accepted";
    } catch (const AgentSocketError& error) {
        EXPECT_NE(std::string(error.what()).find("too long: 108 bytes"), std::string::npos) << error.what();
    }
    EXPECT_THROW(AgentSocket::address(""), AgentSocketError);
}

TEST(AgentSocket, PrivateFolderKeepsOtherUsersAwayEvenFromAnOpenSocket) {
    if (!canActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
    IsolatedHome home;
    auto path = AgentSocket::path();
    // Only the data folder itself may stand in the way.
    std::filesystem::create_directories(path.parent_path());
    // Opens each folder from the socket folder's parent up to the home itself. The socket must lie
    // below the home: the root is its own parent, so the walk would not end otherwise.
    for (auto folder = path.parent_path().parent_path(); folder != home.path().parent_path(); folder = folder.parent_path())
        chmod(folder.c_str(), 0755);
    chmod(path.parent_path().c_str(), 0755);

    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = AgentSocket::address(path);
    sockaddr_un native{};
    address->to_native(&native, sizeof(native));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&native), sizeof(native)), 0);
    // Nothing calls accept here; a connection to a Unix stream listener succeeds once it is
    // queued.
    ASSERT_EQ(listen(listener, 4), 0);
    chmod(path.c_str(), 0777);  // as loose as a socket file gets
    EXPECT_TRUE(nobodyCanConnect(path)) << "the check itself must be able to connect";

    AgentSocket::preparePrivateFolder(path);
    EXPECT_FALSE(nobodyCanConnect(path));
    close(listener);
}
