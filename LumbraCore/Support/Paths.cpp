#include "Support/Paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <ranges>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include "Support/Date.h"

namespace lumbra {

std::string standardizedPath(std::string_view path) {
    bool absolute = !path.empty() && path.front() == '/';
    bool trailing = path.size() > 1 && path.back() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (trailing && !parts.empty()) out += '/';
    return out;
}

std::string canonicalPath(const std::string& path) {
    if (path.empty()) return path;
    std::string current = path;
    std::vector<std::string> removed;  // last component first
    while (!current.empty() && current != "/") {
        std::unique_ptr<char, decltype(&std::free)> resolved(realpath(current.c_str(), nullptr), &std::free);
        if (resolved) {
            std::string out = resolved.get();
            for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
                if (out.empty() || out.back() != '/') out += '/';
                out += *it;
            }
            return out;
        }
        while (current.size() > 1 && current.back() == '/') current.pop_back();
        auto slash = current.rfind('/');
        if (slash == std::string::npos) {
            removed.push_back(current);
            current.clear();
        } else {
            removed.push_back(current.substr(slash + 1));
            current = slash == 0 ? "/" : current.substr(0, slash);
        }
    }
    return path;
}

bool isInside(std::string_view path, std::string_view folder) {
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix;
}

namespace {

// A regular file opened for reading, or -1. The kind is looked at before opening, so no
// device or FIFO is ever opened, and again on the descriptor, so a file swapped in
// between can't slip through either. The open never waits (O_NONBLOCK).
int openRegular(const std::filesystem::path& path, struct stat& info, bool* missing) {
    if (missing) *missing = false;
    if (::stat(path.c_str(), &info) != 0) {
        if (missing) *missing = errno == ENOENT;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Up to `count` bytes from `fd`, which it closes; absent on a read error.
std::optional<std::string> readUpTo(int fd, std::size_t count, std::size_t expected) {
    std::string out;
    out.resize(std::min(count, std::max<std::size_t>(expected, 4096)));
    std::size_t got = 0;
    while (got < count) {
        if (got == out.size()) out.resize(std::min(count, out.size() * 2));
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

}  // namespace

std::optional<std::string> readFile(const std::filesystem::path& path, bool* missing, std::size_t limit) {
    struct stat info {};
    int fd = openRegular(path, info, missing);
    if (fd < 0) return std::nullopt;
    auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    if (size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew while it was read (or whose size the
    // system doesn't know, as in /proc) from one that fits.
    auto bytes = readUpTo(fd, limit == SIZE_MAX ? limit : limit + 1, size);
    if (!bytes || bytes->size() > limit) return std::nullopt;
    return bytes;
}

std::optional<std::string> readOpenFile(int fd, std::size_t limit) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    if (size > limit) return std::nullopt;
    // Read by position, so the descriptor's own offset stays where it was.
    std::string out(std::min(limit, std::max<std::size_t>(size, 4096)), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (out.size() > limit) return std::nullopt;  // grew past the limit while read
            out.resize(std::min(limit + 1, out.size() * 2));
        }
        ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return std::nullopt;
    out.resize(got);
    return out;
}

std::optional<std::string> readFileHead(const std::filesystem::path& path, std::size_t count) {
    struct stat info {};
    int fd = openRegular(path, info, nullptr);
    if (fd < 0) return std::nullopt;
    return readUpTo(fd, count, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
}

std::string realPathOf(int fd) {
    std::error_code error;
    auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error || !real.is_absolute() ? std::string() : real.string();
}

std::optional<std::string> readOpenFileHead(int fd, std::size_t count) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string out(std::min(count, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0))), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

namespace {

// As many links as the kernel follows in one path before it gives up (MAXSYMLINKS).
constexpr int linkLimit = 40;

// -1 with `code` in errno.
int refused(int code) {
    errno = code;
    return -1;
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Puts the components of `path` before those still to walk: empty ones dropped, a trailing
// "/" kept as a last "." (what it names must be a folder).
void walkNext(std::deque<std::string>& rest, std::string_view path) {
    std::vector<std::string> parts;
    for (auto piece : std::views::split(path, '/'))
        if (std::string_view name(piece.begin(), piece.end()); !name.empty()) parts.emplace_back(name);
    if (path.ends_with('/')) parts.emplace_back(".");
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// What the link open (O_PATH) at `fd` points to; absent when it can't be read whole.
std::optional<std::string> linkText(int fd) {
    std::string text(PATH_MAX, '\0');
    ssize_t length = ::readlinkat(fd, "", text.data(), text.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) == text.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// `openBeneath` without openat2, with the kernel's verdicts: each component is opened as it
// is (O_PATH, O_NOFOLLOW) and judged by what the descriptor is, so nothing swapped in
// between is taken for something else. ".." returns to a folder already held, never above
// the first; a link's text is walked in place of the link, from the folder holding it.
// With `reading`, opens only a regular file, for reading, as `openBeneath`; without it, gives
// what the path leads to, whatever it is, open as a place only (O_PATH), as `findBeneath`.
int walkBeneath(int folder, std::string_view relative, LinksBeneath links, bool reading) {
    if (relative.size() >= PATH_MAX) return refused(ENAMETOOLONG);
    if (relative.starts_with('/')) return refused(EXDEV);
    std::deque<std::string> rest;
    walkNext(rest, relative);
    std::vector<Descriptor> walked;  // the folders walked into below `folder`, innermost last
    int followed = 0;
    while (!rest.empty()) {
        std::string name = std::move(rest.front());
        rest.pop_front();
        bool last = rest.empty();
        int here = walked.empty() ? folder : walked.back().get();
        if (name == "." || name == "..") {
            if (name == "..") {
                if (walked.empty()) return refused(EXDEV);
                walked.pop_back();
            }
            if (last && reading) return refused(EISDIR);
            if (last) return ::openat(walked.empty() ? folder : walked.back().get(), ".", O_PATH | O_CLOEXEC);
            continue;
        }
        Descriptor entry(::openat(here, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (entry.get() < 0 || ::fstat(entry.get(), &info) != 0) return -1;
        if (S_ISLNK(info.st_mode)) {
            if (links == LinksBeneath::none || ++followed > linkLimit) return refused(ELOOP);
            auto text = linkText(entry.get());
            if (!text) return -1;
            if (text->empty()) return refused(ENOENT);
            if (text->starts_with('/')) return refused(EXDEV);
            walkNext(rest, *text);
        } else if (last && !reading) {
            return entry.release();
        } else if (S_ISDIR(info.st_mode)) {
            if (last) return refused(EISDIR);
            walked.push_back(std::move(entry));
        } else if (!last) {
            return refused(ENOTDIR);
        } else if (!S_ISREG(info.st_mode)) {
            // Never opened: a FIFO or a device could stall or answer the read.
            return refused(EINVAL);
        } else {
            return ::openat(here, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        }
    }
    return refused(ENOENT);
}

// Whether the kernel has a working openat2: asked once, with a call that can't be refused
// for any reason of the file's own, so that a sandbox's EPERM is told from a real answer.
bool kernelResolvesBeneath() {
    static const bool answers = [] {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how));
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }();
    return answers;
}

// How often openat2 is asked again when it answers EAGAIN: it does so for a path through
// "..", or a link whose text has one, while a rename runs anywhere on the system.
constexpr int kernelAttempts = 4;

// The regular file the kernel found (`found`, an O_PATH descriptor, closed here) opened
// with `flags`: through its own entry in /proc, so it is the very file judged, and nothing
// else (a FIFO, whose writer an open lets go on, or a device) is ever opened. Without
// /proc, the walk answers.
int reopenRegular(int found, int folder, std::string_view relative, LinksBeneath links, int flags) {
    Descriptor held(found);
    struct stat info {};
    if (::fstat(found, &info) != 0 || !S_ISREG(info.st_mode)) return refused(EINVAL);
    int fd = ::open(("/proc/self/fd/" + std::to_string(found)).c_str(), flags);
    if (fd < 0 && errno == ENOENT) return walkBeneath(folder, relative, links, true);
    return fd;
}

// What `relative` leads to beneath `folder`, opened with `flags` by `resolver`: with
// O_PATH whatever it is, otherwise a regular file only. Where renames keep the kernel
// from answering, the walk answers in its place.
int resolveBeneath(int folder, std::string_view relative, LinksBeneath links, ResolvedBy resolver, int flags) {
    if (folder < 0) return refused(EBADF);
    if (relative.empty()) return refused(ENOENT);
    if (relative.find('\0') != std::string_view::npos) return refused(EINVAL);
    bool reading = (flags & O_PATH) == 0;
    if (resolver == ResolvedBy::walk) return walkBeneath(folder, relative, links, reading);
    std::string path(relative);
    open_how how{};
    how.flags = static_cast<std::uint64_t>(reading ? O_PATH | O_CLOEXEC : flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (links == LinksBeneath::none ? RESOLVE_NO_SYMLINKS : 0);
    for (int attempt = 0; attempt < kernelAttempts; ++attempt) {
        int fd = static_cast<int>(::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how));
        if (fd >= 0 && reading) return reopenRegular(fd, folder, relative, links, flags);
        if (fd >= 0 || errno != EAGAIN) return fd;
    }
    return walkBeneath(folder, relative, links, reading);
}

ResolvedBy chosenResolver() { return kernelResolvesBeneath() ? ResolvedBy::kernel : ResolvedBy::walk; }

}  // namespace

int openBeneath(int folder, std::string_view relative, LinksBeneath links) {
    return openBeneath(folder, relative, links, chosenResolver());
}

int openBeneath(int folder, std::string_view relative, LinksBeneath links, ResolvedBy resolver) {
    return resolveBeneath(folder, relative, links, resolver, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

FoundBeneath findBeneath(int folder, std::string_view relative, LinksBeneath links) {
    return findBeneath(folder, relative, links, chosenResolver());
}

FoundBeneath findBeneath(int folder, std::string_view relative, LinksBeneath links, ResolvedBy resolver) {
    Descriptor found(resolveBeneath(folder, relative, links, resolver, O_PATH | O_CLOEXEC));
    struct stat info {};
    if (found.get() < 0 || ::fstat(found.get(), &info) != 0) return FoundBeneath::nothing;
    if (S_ISREG(info.st_mode)) return FoundBeneath::file;
    if (S_ISDIR(info.st_mode)) return FoundBeneath::folder;
    return FoundBeneath::other;
}

void rewriteFileAt(int folder, const std::string& name, std::string_view bytes) {
    auto failure = [&](int code) { return std::runtime_error("Could not write " + name + ": " + std::strerror(code)); };
    if (folder < 0) throw failure(EBADF);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) throw failure(EINVAL);
    struct stat info {};
    bool keepsMode = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    // Named as GLib's atomic writes name theirs, so a killed write's leftover is found the same way.
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = name + ".";
        for (int i = 0; i < 6; ++i) temporary += letters[g_random_int_range(0, static_cast<gint32>(letters.size()))];
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) throw failure(errno);
    }
    if (fd < 0) throw failure(EEXIST);
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && !error;) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += static_cast<std::size_t>(n);
    }
    if (!error && keepsMode && ::fchmod(fd, info.st_mode & 0777) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) error = errno;
    if (error) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw failure(error);
    }
}

void rewriteFile(const std::filesystem::path& path, std::string_view bytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        writeFileAtomically(path, bytes, 0644);
        return;
    }
    const mode_t mode = info.st_mode & 0777;
    writeFileAtomically(path, bytes, mode);
    // The umask may have taken bits off the new file.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 0777) != mode) ::chmod(path.c_str(), mode);
}

void makePrivateFolder(const std::filesystem::path& folder) {
    if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        throw std::runtime_error("Could not create " + folder.string() + ": " + std::strerror(errno));
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    GError* error = nullptr;
    if (!g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, static_cast<int>(mode), &error)) {
        std::string message = error ? error->message : "Could not write " + path.string();
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
}

std::size_t removeLeftTemporaries(const std::filesystem::path& file, std::chrono::seconds age) {
    // GLib's atomic write names its temporary file after the file and six characters.
    const std::string prefix = file.filename().string() + ".";
    auto isTemporaryName = [&](const std::string& name) {
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
        return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                           [](char c) { return g_ascii_isalnum(c); });
    };
    const auto now = std::chrono::system_clock::now();
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const auto& path = it->path();
        struct stat info {};
        if (!isTemporaryName(path.filename().string()) || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        auto changed = std::chrono::system_clock::from_time_t(info.st_mtime);
        if (now - changed >= age && ::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

std::filesystem::path unreadableCopyPath(const std::filesystem::path& path, std::string_view name) {
    auto seconds = static_cast<long long>(std::floor(Date::now().unixSeconds()));
    return path.parent_path() / (std::string(name) + ".unreadable-" + std::to_string(seconds) + ".json");
}

std::optional<std::filesystem::path> findUnreadableCopy(const std::filesystem::path& path, std::string_view name,
                                                        const std::string& bytes) {
    const std::string prefix = std::string(name) + ".unreadable-";
    std::error_code error;
    for (std::filesystem::directory_iterator it(path.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        auto file = it->path().filename().string();
        if (!file.starts_with(prefix) || !file.ends_with(".json")) continue;
        std::error_code sizeError;
        if (it->file_size(sizeError) != bytes.size() || sizeError) continue;
        if (readFile(it->path(), nullptr, bytes.size()) == bytes) return it->path();
    }
    return std::nullopt;
}

std::optional<std::string> keepCopy(const std::filesystem::path& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        int code = errno;
        if (code == EEXIST && readFile(path) == bytes) return std::nullopt;
        return std::string(std::strerror(code));
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string message = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return message;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string message = std::strerror(errno);
        ::unlink(path.c_str());
        return message;
    }
    return std::nullopt;
}

}  // namespace lumbra
