#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Support/FileAddress.h"
#include "PathsPrinting.h"
#include "Support/Paths.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

// A file address is read once: scheme in any case, no host or "localhost", its dot
// segments removed as a browser removes them ("%2e" is a dot, an escaped slash no
// separator), the path then decoded exactly once, the query and fragment set aside as
// written.
TEST(FileAddress, ReadsTheFileOnce) {
    struct Case {
        const char* url;
        std::optional<FileAddress> read;
    };
    const Case cases[] = {
        {"file:///a/b.html", FileAddress{"/a/b.html", "/a/b.html", std::nullopt, std::nullopt}},
        {"FILE://LocalHost/a/b.html", FileAddress{"/a/b.html", "/a/b.html", std::nullopt, std::nullopt}},
        {"file:///etc/passwd?/../../p/x", FileAddress{"/etc/passwd", "/etc/passwd", "/../../p/x", std::nullopt}},
        {"file:///etc/passwd#/../../p/x", FileAddress{"/etc/passwd", "/etc/passwd", std::nullopt, "/../../p/x"}},
        {"file:///p/index.html?tab=2#/settings", FileAddress{"/p/index.html", "/p/index.html", "tab=2", "/settings"}},
        {"file:///p/a;b.html", FileAddress{"/p/a;b.html", "/p/a;b.html", std::nullopt, std::nullopt}},
        {"file:///p/q%3F/../x", FileAddress{"/p/x", "/p/x", std::nullopt, std::nullopt}},
        {"file:///p/linkout/../p/index.html", FileAddress{"/p/p/index.html", "/p/p/index.html", std::nullopt, std::nullopt}},
        {"file:///p/a/./b/../../c.html", FileAddress{"/p/c.html", "/p/c.html", std::nullopt, std::nullopt}},
        {"file:///p/a/%2e%2e/b/%2E/c", FileAddress{"/p/b/c", "/p/b/c", std::nullopt, std::nullopt}},
        {"file:///p/a/.%2E/%2e./b", FileAddress{"/b", "/b", std::nullopt, std::nullopt}},
        {"file:///p/a//../b", FileAddress{"/p/a/b", "/p/a/b", std::nullopt, std::nullopt}},
        {"file:///p/a/..", FileAddress{"/p/", "/p/", std::nullopt, std::nullopt}},
        {"file:///../../etc/passwd", FileAddress{"/etc/passwd", "/etc/passwd", std::nullopt, std::nullopt}},
        {"file:///p/a/..?q=/../x#/../y", FileAddress{"/p/", "/p/", "q=/../x", "/../y"}},
        {"file:///p/.../..../x", FileAddress{"/p/.../..../x", "/p/.../..../x", std::nullopt, std::nullopt}},
        {"file:///p/h%23x.html", FileAddress{"/p/h#x.html", "/p/h%23x.html", std::nullopt, std::nullopt}},
        // An escaped slash is no separator: its ".." is the system's to judge, as the loader does.
        {"file:///p/..%2f..%2Fetc", FileAddress{"/p/../../etc", "/p/..%2F..%2Fetc", std::nullopt, std::nullopt}},
        {"file:///p/%252f", FileAddress{"/p/%2f", "/p/%252f", std::nullopt, std::nullopt}},
        {"file:///p/100%25.html", FileAddress{"/p/100%.html", "/p/100%25.html", std::nullopt, std::nullopt}},
        // GLib decodes escapes of unreserved characters in the path as written, and escapes spaces.
        {"file:///p/%2e%2e/%7e%41 b", FileAddress{"/~A b", "/~A%20b", std::nullopt, std::nullopt}},
        {"file://server/p/x.html", std::nullopt},
        {"file:p/x.html", std::nullopt},
        {"file:///p/%zz", std::nullopt},
        {"file:///p/%00.html", std::nullopt},
        {"https://example.com/p/x.html", std::nullopt},
        {"/p/x.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FileAddress::read(c.url), c.read) << c.url;
}

// A project reached through a linked folder (the person's "code" a link to where the files
// really are) is the same project whichever path it was registered by and whichever path
// names its file: a file is judged by where the system finds it, so a link out of the
// project stays outside however it is spelled. A ".." is read off the address before the
// system follows any link, as the browser reads it: through a link out and back it names
// the folder the address spells, not the one the link's target has above it.
TEST(FileAddress, AFileIsTheProjectsWhateverPathReachesIt) {
    test::TempDir dir;
    auto real = dir / "data" / "code" / "site", linked = dir / "code" / "site";
    test::writeFile(real / "index.html", "HOME");
    test::writeFile(real / "sub" / "page.html", "SUB");
    std::filesystem::create_directories(real / "docs");
    test::writeFile(dir / "data" / "outside" / "secret.html", "SECRET");
    std::filesystem::create_directory_symlink("data/code", dir / "code");
    std::filesystem::create_directory_symlink(real, dir / "site-link");
    std::filesystem::create_directory_symlink("../../outside", real / "away");
    std::filesystem::create_symlink(real / "index.html", real / "home.html");

    struct Case {
        std::string path;
        FoundBeneath found;
        bool lies;
        const char* reads;  // what openBeneath opens, if anything
    };
    const Case cases[] = {
        {linked / "index.html", FoundBeneath::file, true, "HOME"},
        {real / "index.html", FoundBeneath::file, true, "HOME"},
        {dir / "site-link" / "sub" / "page.html", FoundBeneath::file, true, "SUB"},
        {linked.string() + "/sub/../index.html", FoundBeneath::file, true, "HOME"},
        {linked / "home.html", FoundBeneath::file, true, "HOME"},
        {linked / "docs", FoundBeneath::folder, true, nullptr},
        {linked.string() + "/", FoundBeneath::folder, true, nullptr},
        {linked / "missing.html", FoundBeneath::nothing, true, nullptr},
        {linked / "missing" / "deeper.html", FoundBeneath::nothing, true, nullptr},
        {linked.string() + "/index.html/", FoundBeneath::nothing, true, nullptr},
        {linked / "away" / "secret.html", FoundBeneath::nothing, false, nullptr},
        {real / "away" / "secret.html", FoundBeneath::nothing, false, nullptr},
        // "code/.." is the folder that holds the link, not the one above its target.
        {(dir / "code").string() + "/../outside/secret.html", FoundBeneath::nothing, false, nullptr},
        {(dir / "code").string() + "/../data/code/site/index.html", FoundBeneath::file, true, "HOME"},
        {real.string() + "/away/../index.html", FoundBeneath::file, true, "HOME"},
        {real.string() + "/away/%2e%2e/sub/page.html", FoundBeneath::file, true, "SUB"},
        // Out by the link and back above its target: the address names a file of the
        // project that isn't there, and nothing is read.
        {real.string() + "/away/../code/site/index.html", FoundBeneath::nothing, true, nullptr},
        {real.string() + "/away/.%2e/code/site/index.html", FoundBeneath::nothing, true, nullptr},
        // An escaped slash leaves the ".." to the system, which follows the link first.
        {real.string() + "/away/..%2Fsecret.html", FoundBeneath::nothing, false, nullptr},
        {real.string() + "/away/..%2F..%2Fcode/site/index.html", FoundBeneath::file, true, "HOME"},
        {linked.string() + "/missing/../../../outside/secret.html", FoundBeneath::nothing, false, nullptr},
        {(dir / "data" / "outside" / "secret.html").string(), FoundBeneath::nothing, false, nullptr},
        {dir / "code" / "elsewhere.html", FoundBeneath::nothing, false, nullptr},
    };
    for (const auto& registered : {real, linked}) {
        auto folders = FileAddress::projectFolders(registered.string());
        for (const auto& c : cases) {
            auto file = FileAddress::read("file://" + c.path);
            ASSERT_TRUE(file) << c.path;
            EXPECT_EQ(file->findIn(folders), c.found) << c.path << " in " << registered;
            EXPECT_EQ(file->liesIn(folders), c.lies) << c.path << " in " << registered;
            int fd = file->openBeneath(folders);
            EXPECT_EQ(fd >= 0 ? readOpenFile(fd) : std::nullopt,
                      c.reads ? std::optional<std::string>(c.reads) : std::nullopt)
                << c.path << " in " << registered;
            if (fd >= 0) ::close(fd);
        }
    }
}

}  // namespace
}  // namespace lumbra
