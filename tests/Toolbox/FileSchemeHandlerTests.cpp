#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "Pages/FileSchemeHandler.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// A "file:" address and the scheme's address of the same file under a host, each way.
TEST(FileSchemeHandler, AddressesMapBothWays) {
    struct Case {
        std::string file;
        std::optional<std::string> served;
    };
    const Case cases[] = {
        {"file:///a/b.html", "lumbra-file://h1/a/b.html"},
        {"FILE://localhost/a/r%5Es/a%2Bb.html?x=1#top", "lumbra-file://h1/a/r%5Es/a%2Bb.html?x=1#top"},
        {"file:///a/..%2fb/c.html", "lumbra-file://h1/a/..%2Fb/c.html"},
        {"file:///caf\u00E9 x/p.html", "lumbra-file://h1/caf%C3%A9%20x/p.html"},
        {"file:///a/q%3F.html#/settings", "lumbra-file://h1/a/q%3F.html#/settings"},
        {"file://server/share/p.html", std::nullopt},
        {"file:///a/%zz.html", std::nullopt},
        {"https://example.com/a.html", std::nullopt},
        {"lumbra-file://h1/a.html", std::nullopt},
    };
    for (const auto& c : cases) {
        auto file = FileAddress::read(c.file);
        ASSERT_EQ(file.has_value(), c.served.has_value()) << c.file;
        if (!file) continue;
        EXPECT_EQ(FileSchemeHandler::served(*file, "h1"), *c.served) << c.file;
        EXPECT_EQ(FileSchemeHandler::hostOf(*c.served), "h1") << c.file;
        EXPECT_EQ(FileSchemeHandler::shown(*c.served), "file://" + c.served->substr(16)) << c.file;
    }
    for (const char* other : {"https://example.com/", "lumbra-file://local", "lumbra-file:///a", "about:blank"}) {
        EXPECT_EQ(FileSchemeHandler::shown(other), other);
        EXPECT_EQ(FileSchemeHandler::hostOf(other), std::nullopt) << other;
    }
}

// A request is answered with the file the system finds beneath one of its host's
// folders, typed by its name (by its content when the name tells nothing) with no text
// encoding forced on it and nothing as JSON, its document held in a sandbox of its own
// that sends no referrer; anything else, and any host not given, fails the request.
TEST(FileSchemeHandler, ServesOnlyFilesBeneathItsHostsFolders) {
    TempDir dir;
    auto project = dir / "project", own = dir / "own", outside = dir / "outside";
    writeFile(project / "page.html", "<p>page");
    writeFile(project / "style.css", "p {}");
    writeFile(project / "data.json", "{}");
    writeFile(project / "game.wasm", std::string("\0asm\1\0\0\0", 8));
    writeFile(own / "photo.svg", "<svg/>");
    writeFile(project / "README", "Read me first.\n");
    writeFile(outside / "secret.txt", "secret");
    std::filesystem::create_directory_symlink(outside, project / "out");
    FileSchemeHandler handler{std::make_shared<const FileSchemeHandler::Hosts>(
        FileSchemeHandler::Hosts{{"page", {project, own}}, {"other", {outside}}})};
    auto at = [](const std::filesystem::path& path, const char* host = "page") {
        return "lumbra-file://" + std::string(host) + path.string();
    };
    struct Case {
        std::string url;
        int status;
        std::string type;
    };
    const Case cases[] = {
        {at(project / "page.html"), 200, "text/html"},
        {at(project / "page.html") + "?tab=2#top", 200, "text/html"},
        {at(project / "style.css"), 200, "text/css"},
        {at(project / "data.json"), 200, "text/plain"},
        {at(project / "game.wasm"), 200, "application/wasm"},
        {at(own / "photo.svg"), 200, "image/svg+xml"},
        {at(project / "README"), 200, "text/plain"},
        {at(project) + "//page.html", 200, "text/html"},
        {at(outside / "secret.txt", "other"), 200, "text/plain"},
        {at(outside / "secret.txt"), 0, "text/plain"},
        {at(project / "page.html", "other"), 0, "text/plain"},
        {at(project / "page.html", "local"), 0, "text/plain"},
        {at(project / "out" / "secret.txt"), 0, "text/plain"},
        {at(project) + "/..%2foutside/secret.txt", 0, "text/plain"},
        {at(project), 0, "text/plain"},
        {at(project / "missing.html"), 0, "text/plain"},
        {"lumbra-file://page/%00", 0, "text/plain"},
    };
    for (const auto& c : cases) {
        auto reply = handler.reply(c.url);
        EXPECT_EQ(reply.status, c.status) << c.url;
        EXPECT_EQ(reply.contentType, c.type) << c.url;
        EXPECT_EQ(reply.file != nullptr, c.status == 200) << c.url;
        auto headers = reply.headers();
        auto has = [&](const char* name, const char* value) {
            return std::find(headers.begin(), headers.end(), std::pair<std::string, std::string>{name, value}) !=
                   headers.end();
        };
        EXPECT_EQ(has("Content-Security-Policy", FileSchemeHandler::policy), c.status == 200) << c.url;
        EXPECT_EQ(has("Referrer-Policy", "no-referrer"), c.status == 200) << c.url;
    }
    EXPECT_TRUE(handler.reply(std::nullopt).isFailure());
    EXPECT_TRUE(FileSchemeHandler{}.reply(at(project / "page.html")).isFailure());
}

}  // namespace
