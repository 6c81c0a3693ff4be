#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "PathsPrinting.h"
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
// absolute path, no link out of the folder (and, unless asked, no link at all), nothing but
// a regular file, and nothing else is ever opened on the way (an open lets a FIFO's writer
// go on). The kernel's openat2 and the walk used without it give the same verdicts.
TEST(Paths, OpensBeneathAFolderOnlyWhatLiesInside) {
    TempDir dir;
    auto folder = dir / "folder", outside = dir / "outside";
    fs::create_directories(folder / "sub");
    fs::create_directories(outside);
    for (const auto& file : {folder / "own.txt", folder / "sub" / "deep.txt", outside / "secret.txt"})
        test::writeFile(file, "x");
    fs::create_directory_symlink(outside, folder / "sub" / "out");
    fs::create_directory_symlink("../../outside", folder / "sub" / "up");
    fs::create_symlink("../../folder/own.txt", folder / "sub" / "back.txt");
    fs::create_symlink("../own.txt", folder / "sub" / "mine.txt");
    fs::create_directory_symlink("sub", folder / "inner");
    fs::create_directory_symlink("sub/", folder / "slashed");
    fs::create_directory_symlink(".", folder / "self");
    fs::create_symlink("own.txt", folder / "alias.txt");
    fs::create_symlink(folder / "own.txt", folder / "absolute.txt");
    fs::create_symlink("alias.txt", folder / "chain.txt");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // Chains of as many links as the kernel follows in one path, and one more.
    for (int i = 1; i <= 41; ++i)
        fs::create_symlink(i == 1 ? "own.txt" : "hop" + std::to_string(i - 1), folder / ("hop" + std::to_string(i)));
    struct Case {
        std::string relative;
        bool opensWithoutLinks, opensWithLinksInside;
    };
    const Case cases[] = {
        {"own.txt", true, true},
        {"sub/deep.txt", true, true},
        {"sub//deep.txt", true, true},
        {"./sub/../own.txt", true, true},
        {"sub/./deep.txt", true, true},
        {"inner/deep.txt", false, true},
        {"slashed/deep.txt", false, true},
        {"self/self/own.txt", false, true},
        {"alias.txt", false, true},
        {"chain.txt", false, true},
        {"sub/mine.txt", false, true},
        {"inner/../own.txt", false, true},
        {"hop40", false, true},
        {"hop41", false, false},
        {"loop-a", false, false},
        {"loop-a/own.txt", false, false},
        {"absolute.txt", false, false},
        {"sub/back.txt", false, false},
        {"sub/out/secret.txt", false, false},
        {"inner/out/secret.txt", false, false},
        {"self/sub/out/secret.txt", false, false},
        {"sub/up/secret.txt", false, false},
        {"..", false, false},
        {"../own.txt", false, false},
        {"../outside/secret.txt", false, false},
        {"sub/../../outside/secret.txt", false, false},
        {"sub/../../folder/own.txt", false, false},
        {(outside / "secret.txt").string(), false, false},
        {(folder / "own.txt").string(), false, false},
        {"own.txt/", false, false},
        {"own.txt/.", false, false},
        {"sub", false, false},
        {"sub/", false, false},
        {"sub/..", false, false},
        {".", false, false},
        {"self", false, false},
        {"inner", false, false},
        {"fifo", false, false},
        {"missing.txt", false, false},
        {"missing/own.txt", false, false},
        {"", false, false},
        {std::string("own.txt\0", 8), false, false},
    };
    int opened = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    std::vector<ResolvedBy> resolvers{ResolvedBy::walk};
    if (int fd = openBeneath(opened, "own.txt", LinksBeneath::none, ResolvedBy::kernel); fd >= 0) {
        ::close(fd);
        resolvers.insert(resolvers.begin(), ResolvedBy::kernel);
    } else {
        std::printf("No openat2 here (%s): only the walk is tried.\n", std::strerror(errno));
    }
    // Whether `relative` opens beneath `base`, by each resolver and by the one chosen.
    auto verdicts = [&](int base, const std::string& relative, LinksBeneath links) {
        std::vector<bool> out;
        for (auto resolver : resolvers) {
            int fd = openBeneath(base, relative, links, resolver);
            out.push_back(fd >= 0);
            if (fd >= 0) ::close(fd);
        }
        int fd = openBeneath(base, relative, links);
        out.push_back(fd >= 0);
        if (fd >= 0) ::close(fd);
        return out;
    };
    // A writer waits on the FIFO; anything that opens it for reading wakes it at once.
    std::atomic<pid_t> writerThread{0};
    std::thread writer([&] {
        writerThread = ::gettid();
        int fd = ::open((folder / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
    auto writerWaits = [&] {
        if (!writerThread) return false;
        auto task = "/proc/self/task/" + std::to_string(writerThread);
        auto stat = test::readFile(task + "/stat");
        auto state = stat.rfind(") ");
        return state != std::string::npos && stat.substr(state + 2, 1) == "S" &&
               test::readFile(task + "/syscall").starts_with(std::to_string(SYS_openat) + " ");
    };
    EXPECT_TRUE(test::runLoopUntil(writerWaits));
    for (const auto& c : cases) {
        for (auto [links, expected] : {std::pair{LinksBeneath::none, c.opensWithoutLinks},
                                       std::pair{LinksBeneath::inside, c.opensWithLinksInside}}) {
            auto got = verdicts(opened, c.relative, links);
            EXPECT_EQ(got, std::vector<bool>(got.size(), expected))
                << c.relative << (links == LinksBeneath::none ? " (no links)" : " (links inside)")
                << (resolvers.size() == 2 ? ": kernel, walk, chosen" : ": walk, chosen");
        }
    }
    EXPECT_TRUE(writerWaits()) << "the FIFO was opened";
    int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(reader);
    ::close(opened);
    // Devices are no files to serve, even named outright.
    int devices = ::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(devices, 0);
    for (const char* device : {"null", "zero"})
        EXPECT_EQ(verdicts(devices, device, LinksBeneath::inside), std::vector<bool>(resolvers.size() + 1, false))
            << device;
    ::close(devices);
}

// What a path beneath a folder leads to is found as `openBeneath` resolves it, alike by the
// kernel and by the walk, and nothing is opened for it: a FIFO with no writer holds nothing up.
TEST(Paths, FindsWhatAPathBeneathAFolderLeadsTo) {
    TempDir dir;
    auto root = dir / "folder";
    fs::create_directories(root / "sub");
    test::writeFile(root / "own.txt", "x");
    test::writeFile(dir / "outside.txt", "x");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (root / "socket").c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_directory_symlink("sub", root / "inner");
    fs::create_symlink("own.txt", root / "alias.txt");
    fs::create_symlink("fifo", root / "pipe");
    fs::create_symlink("../outside.txt", root / "out.txt");
    fs::create_symlink("/dev/null", root / "null");
    using enum FoundBeneath;
    struct Case {
        std::string relative;
        FoundBeneath withoutLinks, withLinksInside;
    };
    const Case cases[] = {
        {"own.txt", file, file},         {"sub/../own.txt", file, file}, {"sub", folder, folder},
        {"sub/", folder, folder},        {".", folder, folder},          {"sub/..", folder, folder},
        {"fifo", other, other},          {"socket", other, other},       {"inner", nothing, folder},
        {"alias.txt", nothing, file},    {"pipe", nothing, other},       {"out.txt", nothing, nothing},
        {"null", nothing, nothing},      {"..", nothing, nothing},       {"../folder/own.txt", nothing, nothing},
        {"own.txt/", nothing, nothing},  {"missing", nothing, nothing},  {"", nothing, nothing},
    };
    int opened = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    std::vector<ResolvedBy> resolvers{ResolvedBy::walk};
    if (int fd = openBeneath(opened, "own.txt", LinksBeneath::none, ResolvedBy::kernel); fd >= 0) {
        ::close(fd);
        resolvers.push_back(ResolvedBy::kernel);
    }
    for (const auto& c : cases) {
        for (auto [links, expected] : {std::pair{LinksBeneath::none, c.withoutLinks},
                                       std::pair{LinksBeneath::inside, c.withLinksInside}}) {
            EXPECT_EQ(findBeneath(opened, c.relative, links), expected) << c.relative;
            for (auto resolver : resolvers)
                EXPECT_EQ(findBeneath(opened, c.relative, links, resolver), expected)
                    << c.relative << (resolver == ResolvedBy::kernel ? " (kernel)" : " (walk)");
        }
    }
    ::close(opened);
    ::close(listener);
    int devices = ::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(devices, 0);
    EXPECT_EQ(findBeneath(devices, "null"), other);
    ::close(devices);
}

// Where openat2 is answered by a sandbox's EPERM, or by ENOSYS as on a kernel without it,
// the table above holds all the same, by the walk: it is run again in a child whose
// system calls pass a filter that answers openat2 so.
TEST(Paths, OpensBeneathAFolderWhereOpenat2IsRefused) {
    for (int answer : {ENOSYS, EPERM}) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(answer) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0)
                ::execl("/proc/self/exe", "sandboxed", "--gtest_filter=Paths.OpensBeneathAFolderOnlyWhatLiesInside",
                        nullptr);
            ::_exit(127);
        }
        ::close(output[1]);
        std::string said;
        char buffer[4096];
        for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) != 0;)
            if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR) break;
        ::close(output[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::strerror(answer) << "\n" << said;
        EXPECT_NE(said.find("No openat2 here (" + std::string(std::strerror(answer)) + ")"), std::string::npos) << said;
    }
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
