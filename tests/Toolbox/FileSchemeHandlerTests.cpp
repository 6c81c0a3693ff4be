#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
        // A page from outside the project, on the other scheme, reads alike.
        auto outside = FileSchemeHandler::served(*file, "h1", FileAddress::outsideScheme);
        EXPECT_EQ(outside, "lumbra-outside" + c.served->substr(11)) << c.file;
        EXPECT_EQ(FileSchemeHandler::hostOf(outside), "h1") << c.file;
        EXPECT_EQ(FileSchemeHandler::shown(outside), FileSchemeHandler::shown(*c.served)) << c.file;
    }
    for (const char* other : {"https://example.com/", "lumbra-file://local", "lumbra-file:///a", "about:blank"}) {
        EXPECT_EQ(FileSchemeHandler::shown(other), other);
        EXPECT_EQ(FileSchemeHandler::hostOf(other), std::nullopt) << other;
    }
}

// A file is served as its name says, unless the name tells nothing, or a file with more
// than one name is named as a document that runs scripts and its content, judged without
// the name, is no such document: then as its content says. So a second name makes no key
// or secret a page, while a linked tree's real pages are served as ever.
TEST(FileSchemeHandler, ASecondNameMakesNoPage) {
    constexpr const char* secret = "API_KEY=abc123secret\n";
    constexpr const char* page = "<!doctype html><title>Page</title>";
    constexpr const char* svg = "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>";
    constexpr const char* xhtml = "<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'><body/></html>";
    struct Case {
        const char* name;
        std::uintmax_t names;
        std::string head;
        const char* type;
    };
    const Case cases[] = {
        // One name: the name says.
        {"index.html", 1, secret, "text/html"},
        {"photo.svg", 1, secret, "image/svg+xml"},
        {"page.xhtml", 1, secret, "application/xhtml+xml"},
        // More than one: a page's name says nothing the content doesn't.
        {"hard.html", 2, secret, "text/plain"},
        {"HARD.HTM", 3, secret, "text/plain"},
        {"hard.xhtml", 2, secret, "text/plain"},
        {"hard.svg", 2, secret, "text/plain"},
        {"id.html", 2, "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n", "text/plain"},
        {"empty.html", 2, "", "text/plain"},
        {"index.html", 2, page, "text/html"},
        {"index.html", 2, "\xEF\xBB\xBF  <!DOCTYPE html>\n<html lang=en>", "text/html"},
        {"index.html", 2, "<html><body>Hi", "text/html"},
        {"page.xhtml", 2, xhtml, "application/xhtml+xml"},
        {"photo.svg", 2, svg, "image/svg+xml"},
        // A page of another kind is still a page, of the kind its name says.
        {"photo.svg", 2, page, "image/svg+xml"},
        {"index.html", 2, svg, "text/html"},
        {"page.xhtml", 2, page, "application/xhtml+xml"},
        {"picture.html", 2, std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png"},
        // Other types are as named, however many names: nothing there runs as a page.
        {"style.css", 2, secret, "text/css"},
        {"app.js", 2, secret, "text/javascript"},
        {"notes.txt", 2, page, "text/plain"},
        // A name that tells nothing leaves it to the content, with one name or more.
        {".env", 1, secret, "text/plain"},
        {".env", 2, secret, "text/plain"},
        {"README", 1, page, "text/html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSchemeHandler::typeOf(c.name, c.names, c.head), c.type) << c.name << " with " << c.names << " names";
}

// A request is answered with the file the system finds beneath one of its host's
// folders, typed by its name (by its content when the name tells nothing, or when a file
// with more than one name is named as a document that runs scripts) with no text
// encoding forced on it, nothing as JSON and nothing taken for another type, sending no
// referrer, typed by the file the system opened, not by the name asked for; anything
// else, any host not given and any host on the other's scheme, fails the request. Its
// document is a sandbox: an HTML document of the project's host shares that host's
// origin, XHTML, SVG and one of another host have an origin of their own, and any other
// document runs no script at all.
TEST(FileSchemeHandler, ServesOnlyFilesBeneathItsHostsFolders) {
    TempDir dir;
    auto project = dir / "project", own = dir / "own", outside = dir / "outside";
    writeFile(project / "page.html", "<p>page");
    writeFile(project / "page.xhtml", "<html xmlns='http://www.w3.org/1999/xhtml'/>");
    writeFile(project / "style.css", "p {}");
    writeFile(project / "data.json", "{}");
    writeFile(project / "game.wasm", std::string("\0asm\1\0\0\0", 8));
    writeFile(project / ".env", "abc123secret\n");
    writeFile(own / "photo.svg", "<svg/>");
    writeFile(project / "README", "Read me first.\n");
    writeFile(outside / "secret.txt", "secret");
    writeFile(outside / "page.html", "<p>page");
    std::filesystem::create_directory_symlink(outside, project / "out");
    std::filesystem::create_symlink(".env", project / "preview.html");
    std::filesystem::create_symlink("page.html", project / "page.txt");
    // Second names: of the secret, named as documents that run scripts, and of real pages,
    // as a package manager links a tree into its store.
    std::filesystem::create_hard_link(project / ".env", project / "hard.html");
    std::filesystem::create_hard_link(project / ".env", project / "hard.svg");
    std::filesystem::create_symlink("hard.html", project / "soft.html");
    writeFile(project / "store" / "linked.html", "<!doctype html><title>Linked</title>");
    std::filesystem::create_hard_link(project / "store" / "linked.html", project / "linked.html");
    writeFile(own / "store" / "picture.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    std::filesystem::create_hard_link(own / "store" / "picture.svg", own / "picture.svg");
    auto hosts = std::make_shared<FileHosts>(
        std::initializer_list<std::pair<const std::string, FileHosts::Folders>>{{"page", {project, own}}, {"other", {outside}}});
    FileSchemeHandler handler{hosts, "page"};
    auto at = [](const std::filesystem::path& path, const char* host = "page") {
        return "lumbra-file://" + std::string(host) + path.string();
    };
    auto apartAt = [](const std::filesystem::path& path, const char* host = "other") {
        return "lumbra-outside://" + std::string(host) + path.string();
    };
    const char* same = FileSchemeHandler::projectPolicy;
    const char* apart = FileSchemeHandler::policy;
    const char* inert = FileSchemeHandler::documentPolicy;
    struct Case {
        std::string url;
        int status;
        std::string type;
        const char* policy;
    };
    const Case cases[] = {
        {at(project / "page.html"), 200, "text/html", same},
        {at(project / "page.html") + "?tab=2#top", 200, "text/html", same},
        {at(project / "page.xhtml"), 200, "application/xhtml+xml", apart},
        {at(project / "preview.html"), 200, "text/plain", inert},
        {at(project / "page.txt"), 200, "text/html", same},
        {at(project / "hard.html"), 200, "text/plain", inert},
        {at(project / "hard.svg"), 200, "text/plain", inert},
        {at(project / "soft.html"), 200, "text/plain", inert},
        {at(project / "linked.html"), 200, "text/html", same},
        {at(project / "store" / "linked.html"), 200, "text/html", same},
        {at(own / "picture.svg"), 200, "image/svg+xml", apart},
        {at(project / "style.css"), 200, "text/css", inert},
        {at(project / "data.json"), 200, "text/plain", inert},
        {at(project / "game.wasm"), 200, "application/wasm", inert},
        {at(project / ".env"), 200, "text/plain", inert},
        {at(own / "photo.svg"), 200, "image/svg+xml", apart},
        {at(project / "README"), 200, "text/plain", inert},
        {at(project) + "//page.html", 200, "text/html", same},
        {apartAt(outside / "secret.txt"), 200, "text/plain", inert},
        {apartAt(outside / "page.html"), 200, "text/html", apart},
        {at(outside / "page.html", "other"), 0, "text/plain", nullptr},
        {apartAt(project / "page.html", "page"), 0, "text/plain", nullptr},
        {at(outside / "secret.txt"), 0, "text/plain", nullptr},
        {at(project / "page.html", "other"), 0, "text/plain", nullptr},
        {at(project / "page.html", "local"), 0, "text/plain", nullptr},
        {at(project / "out" / "secret.txt"), 0, "text/plain", nullptr},
        {at(project) + "/..%2foutside/secret.txt", 0, "text/plain", nullptr},
        {at(project), 0, "text/plain", nullptr},
        {at(project / "missing.html"), 0, "text/plain", nullptr},
        {"lumbra-file://page/%00", 0, "text/plain", nullptr},
    };
    for (const auto& c : cases) {
        auto reply = handler.reply(c.url);
        EXPECT_EQ(reply.status, c.status) << c.url;
        EXPECT_EQ(reply.contentType, c.type) << c.url;
        EXPECT_EQ(reply.file != nullptr, c.status == 200) << c.url;
        auto headers = reply.headers();
        auto value = [&](const char* name) -> std::optional<std::string> {
            auto found = std::find_if(headers.begin(), headers.end(), [&](const auto& header) { return header.first == name; });
            return found == headers.end() ? std::nullopt : std::optional(found->second);
        };
        auto expected = [&](const char* text) { return c.status == 200 ? std::optional<std::string>(text) : std::nullopt; };
        EXPECT_EQ(value("Content-Security-Policy"), c.policy ? std::optional<std::string>(c.policy) : std::nullopt) << c.url;
        EXPECT_EQ(value("X-Content-Type-Options"), expected("nosniff")) << c.url;
        EXPECT_EQ(value("Referrer-Policy"), expected("no-referrer")) << c.url;
    }
    EXPECT_TRUE(handler.reply(std::nullopt).isFailure());
    EXPECT_TRUE(FileSchemeHandler{}.reply(at(project / "page.html")).isFailure());
    // A host let go serves nothing more.
    hosts->keepOnly([](const std::string& host) { return host == "page"; });
    EXPECT_TRUE(handler.reply(apartAt(outside / "page.html")).isFailure());
    EXPECT_FALSE(handler.reply(at(project / "page.html")).isFailure());
}

}  // namespace
