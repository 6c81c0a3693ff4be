#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Pages/FileSchemeHandler.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// A "file:" address and the scheme's address of the same file, each way.
TEST(FileSchemeHandler, AddressesMapBothWays) {
    struct Case {
        std::string file;
        std::optional<std::string> served;
    };
    const Case cases[] = {
        {"file:///a/b.html", "lumbra-file://local/a/b.html"},
        {"FILE://localhost/a/r%5Es/a%2Bb.html?x=1#top", "lumbra-file://local/a/r%5Es/a%2Bb.html?x=1#top"},
        {"file:///a/..%2fb/c.html", "lumbra-file://local/a/..%2Fb/c.html"},
        {"file:///caf\u00E9 x/p.html", "lumbra-file://local/caf%C3%A9%20x/p.html"},
        {"file://server/share/p.html", std::nullopt},
        {"file:///a/%zz.html", std::nullopt},
        {"https://example.com/a.html", std::nullopt},
        {"lumbra-file://local/a.html", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSchemeHandler::served(c.file), c.served) << c.file;
        if (c.served) {
            EXPECT_EQ(FileSchemeHandler::shown(*c.served), "file://" + c.served->substr(19)) << c.file;
        }
    }
    for (const char* other : {"https://example.com/", "lumbra-file://localhost/a", "lumbra-file://local", "about:blank"})
        EXPECT_EQ(FileSchemeHandler::shown(other), other);
}

// A request is answered with the file the system finds beneath one of the folders, typed
// by its name (by its content when the name tells nothing) with no text encoding forced
// on it; anything else fails the request.
TEST(FileSchemeHandler, ServesOnlyFilesBeneathItsFolders) {
    TempDir dir;
    auto project = dir / "project", own = dir / "own", outside = dir / "outside";
    writeFile(project / "page.html", "<p>page");
    writeFile(project / "style.css", "p {}");
    writeFile(own / "photo.svg", "<svg/>");
    writeFile(project / "README", "Read me first.\n");
    writeFile(outside / "secret.txt", "secret");
    std::filesystem::create_directory_symlink(outside, project / "out");
    FileSchemeHandler handler{{project, own}};
    auto at = [](const std::filesystem::path& path) { return "lumbra-file://local" + path.string(); };
    struct Case {
        std::string url;
        int status;
        std::string type;
    };
    const Case cases[] = {
        {at(project / "page.html"), 200, "text/html"},
        {at(project / "style.css"), 200, "text/css"},
        {at(own / "photo.svg"), 200, "image/svg+xml"},
        {at(project / "README"), 200, "text/plain"},
        {at(project) + "//page.html", 200, "text/html"},
        {at(project / "out" / "secret.txt"), 0, "text/plain"},
        {at(project) + "/..%2foutside/secret.txt", 0, "text/plain"},
        {at(outside / "secret.txt"), 0, "text/plain"},
        {at(project), 0, "text/plain"},
        {at(project / "missing.html"), 0, "text/plain"},
        {"lumbra-file://local/%00", 0, "text/plain"},
    };
    for (const auto& c : cases) {
        auto reply = handler.reply(c.url);
        EXPECT_EQ(reply.status, c.status) << c.url;
        EXPECT_EQ(reply.contentType, c.type) << c.url;
        EXPECT_EQ(reply.file != nullptr, c.status == 200) << c.url;
    }
    EXPECT_TRUE(handler.reply(std::nullopt).isFailure());
}

}  // namespace
