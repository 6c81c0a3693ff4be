#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Support/Paths.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Files a cloned project could hold where a plan or a board should be.
struct SpecialFiles {
    TempDir dir;
    fs::path fifo = dir / "fifo.md";
    fs::path zero = dir / "zero.md";
    fs::path sparse = dir / "sparse.md";
    fs::path folder = dir / "folder.md";

    SpecialFiles() {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", zero);
        // 3 GB that take no room on disk.
        int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
        EXPECT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
        ::close(fd);
        fs::create_directory(folder);
    }
};

TEST(Paths, ReadsOnlyRegularFilesUpToTheirLimit) {
    SpecialFiles files;
    // None of these may block (the FIFO has no writer) or grow without end (/dev/zero).
    for (const auto& path : {files.fifo, files.zero, files.sparse, files.folder}) {
        bool missing = true;
        EXPECT_FALSE(readFile(path, &missing)) << path;
        EXPECT_FALSE(missing) << path;
        EXPECT_FALSE(readFileHead(path, 100).has_value() && path != files.sparse) << path;
    }
    // A long regular file's head is a preview; the whole of it is over the limit.
    EXPECT_EQ(readFileHead(files.sparse, 5), std::string(5, '\0'));

    test::writeFile(files.dir / "plan.md", "# Plan\nbody");
    EXPECT_EQ(readFile(files.dir / "plan.md", nullptr, 11), "# Plan\nbody");
    EXPECT_FALSE(readFile(files.dir / "plan.md", nullptr, 10)) << "one byte over the limit";
    EXPECT_EQ(readFileHead(files.dir / "plan.md", 6), "# Plan");
    EXPECT_EQ(readFileHead(files.dir / "plan.md", 100), "# Plan\nbody");

    // A link to a regular file reads as that file; /proc's files give no size but read.
    fs::create_symlink(files.dir / "plan.md", files.dir / "link.md");
    EXPECT_EQ(readFile(files.dir / "link.md"), "# Plan\nbody");
    EXPECT_TRUE(readFile("/proc/self/cmdline").has_value());

    bool missing = false;
    EXPECT_FALSE(readFile(files.dir / "none.md", &missing));
    EXPECT_TRUE(missing);
}

// A file beneath a folder opens only when the system finds it there: no climb out, no
// absolute path, no link out of the folder (and, unless asked, no link at all).
TEST(Paths, OpensBeneathAFolderOnlyWhatLiesInside) {
    TempDir dir;
    auto folder = dir / "folder", outside = dir / "outside";
    fs::create_directories(folder / "sub");
    fs::create_directories(outside);
    for (const auto& file : {folder / "own.txt", folder / "sub" / "deep.txt", outside / "secret.txt"})
        test::writeFile(file, "x");
    fs::create_directory_symlink(outside, folder / "sub" / "out");
    fs::create_directory_symlink("../../outside", folder / "sub" / "up");
    fs::create_directory_symlink("sub", folder / "inner");
    fs::create_directory_symlink(".", folder / "self");
    fs::create_symlink("own.txt", folder / "alias.txt");
    struct Case {
        std::string relative;
        bool opensWithoutLinks, opensWithLinksInside;
    };
    const Case cases[] = {
        {"own.txt", true, true},
        {"sub/deep.txt", true, true},
        {"sub//deep.txt", true, true},
        {"./sub/../own.txt", true, true},
        {"inner/deep.txt", false, true},
        {"self/self/own.txt", false, true},
        {"alias.txt", false, true},
        {"sub/out/secret.txt", false, false},
        {"inner/out/secret.txt", false, false},
        {"self/sub/out/secret.txt", false, false},
        {"sub/up/secret.txt", false, false},
        {"../outside/secret.txt", false, false},
        {"sub/../../outside/secret.txt", false, false},
        {(outside / "secret.txt").string(), false, false},
        {"sub", false, false},
        {"missing.txt", false, false},
        {"", false, false},
    };
    int opened = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    for (const auto& c : cases) {
        for (auto [links, expected] : {std::pair{LinksBeneath::none, c.opensWithoutLinks},
                                       std::pair{LinksBeneath::inside, c.opensWithLinksInside}}) {
            int fd = openBeneath(opened, c.relative, links);
            EXPECT_EQ(fd >= 0, expected) << c.relative << (links == LinksBeneath::none ? " (no links)" : " (links inside)");
            if (fd >= 0) ::close(fd);
        }
    }
    ::close(opened);
}

TEST(Paths, RewritingAFileKeepsItsPermissions) {
    TempDir dir;
    const mode_t mask = ::umask(022);
    for (mode_t mode : {0600, 0640, 0755, 0664, 0444}) {
        auto file = dir / ("plan-" + std::to_string(mode) + ".md");
        test::writeFile(file, "old");
        ::chmod(file.c_str(), mode);
        rewriteFile(file, "new");
        EXPECT_EQ(test::readFile(file), "new");
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
    rewriteFile(dir / "new.md", "first");
    EXPECT_EQ(modeOf(dir / "new.md"), 0644u);
    ::umask(077);
    rewriteFile(dir / "private.md", "first");
    EXPECT_EQ(modeOf(dir / "private.md"), 0600u) << "a new file: 0644 less the umask";
    ::umask(mask);
}

// What an atomic write leaves when its writer is killed: "<name>.XXXXXX" beside the file.
TEST(Paths, LeftTemporariesOfAFileGoWhenOldEnoughAndNothingElseDoes) {
    test::TempDir dir;
    auto file = dir / "workspace.json";
    writeFileAtomically(file, "{}");
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    struct Entry {
        const char* name;
        bool old;
        bool goesAtAnyAge;     // swept with no age asked for
        bool goesPastAMinute;  // swept when a minute old
    };
    const std::vector<Entry> entries = {
        {"workspace.json.Ab3xZ9", false, true, false},
        {"workspace.json.q1W2e3", true, true, true},
        {"workspace.json.bak", true, false, false},
        {"workspace.json.Ab3xZ", true, false, false},
        {"workspace.json.Ab3xZ9Q", true, false, false},
        {"workspace.json.Ab-xZ9", true, false, false},
        {"remote.json.Ab3xZ9", true, false, false},
        {"workspace.jsonXAb3xZ9", true, false, false},
    };
    auto make = [&] {
        for (const auto& e : entries) {
            test::writeFile(dir / e.name, "partial");
            if (e.old) std::filesystem::last_write_time(dir / e.name, old);
        }
    };
    make();
    EXPECT_EQ(removeLeftTemporaries(file, std::chrono::minutes(1)), 1u);
    for (const auto& e : entries) EXPECT_EQ(std::filesystem::exists(dir / e.name), !e.goesPastAMinute) << e.name;
    make();
    EXPECT_EQ(removeLeftTemporaries(file, std::chrono::seconds(0)), 2u);
    for (const auto& e : entries) EXPECT_EQ(std::filesystem::exists(dir / e.name), !e.goesAtAnyAge) << e.name;
    EXPECT_EQ(readFile(file), "{}") << "the file itself stays";
    // A folder of that form is nobody's temporary file.
    std::filesystem::create_directory(dir / "workspace.json.ZZZZZZ");
    EXPECT_EQ(removeLeftTemporaries(file, std::chrono::seconds(0)), 0u);
}

}  // namespace
}  // namespace lumbra
