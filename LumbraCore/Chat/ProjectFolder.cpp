/*
 * Makes a repository's ".lumbra" folder, keeps it out of git, and reads and writes the plans and
 * other files in it. Plan files and new files are reached through openFolder, which walks down
 * from the repository one open folder at a time, so a link put in a folder's place isn't followed.
 * save runs prepare first, names the file from the plan's heading, then hands the text to
 * writePlan. The class holds only the repository's path, so nothing learned about the disk is
 * remembered between calls. The heading functions work on text alone.
 */
#include "Chat/ProjectFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ranges>
#include <stdexcept>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include "Support/Characters.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

// An exclude file longer than this is left as it is.
constexpr std::size_t excludeReadLimit = std::size_t{4} << 20;

bool isLink(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a link whose target is gone still counts. A missing
    // path, or one that can't be looked at, gives false.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void makeFolders(const std::filesystem::path& path) {
    std::error_code error;
    // A folder that already exists is no error, so this can run before every write.
    std::filesystem::create_directories(path, error);
    if (error) throw std::runtime_error("Could not create " + path.string() + ": " + error.message());
}

// git's own answer for where this repository keeps its exclude file; this also covers a
// ".git" file (linked working tree, submodule). Run with an argument vector, no shell.
std::filesystem::path askGitForExclude(const std::filesystem::path& repo) {
    const char* argv[] = {"/usr/bin/git", "rev-parse", "--git-path", "info/exclude", nullptr};
    gchar* out = nullptr;
    GError* error = nullptr;
    int status = 0;
    // The repository is the child's working folder, so git answers for that repository and may
    // answer with a path relative to it.
    bool ran = g_spawn_sync(repo.c_str(), const_cast<char**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                            nullptr, &out, nullptr, &status, &error);
    std::string text = out ? out : "";
    g_free(out);
    // Starting git and git succeeding are two separate checks. Only a failed start fills `error`;
    // after a failing exit it is null and the general message is used.
    if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
        std::string message = error ? error->message : "git could not name the exclude file of " + repo.string();
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) throw std::runtime_error("git could not name the exclude file of " + repo.string());
    std::filesystem::path named = text;
    // A relative answer such as ".git/info/exclude" is joined to the repository, since this
    // process may have another working folder.
    return named.is_absolute() ? named : repo / named;
}

// What `read` gives of the file open at `fd`, which it then closes; absent for -1.
template <typename Read>
std::optional<std::string> readOpened(int fd, Read read) {
    if (fd < 0) return std::nullopt;
    auto text = read(fd);
    ::close(fd);
    return text;
}

}  // namespace

bool ProjectFolder::rootIsLink() const { return isLink(root()); }

int ProjectFolder::openFolder(std::string_view relative, bool make) const {
    // Links in the repository's own path are followed; the refusal of links starts at ".lumbra".
    int folder = ::open(repo_.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    // Each step opens one name relative to the folder reached so far, then closes that folder, so
    // one descriptor is held between steps. After a failure `folder` is -1 and the remaining steps
    // do nothing.
    auto step = [&](const std::string& name) {
        if (folder < 0) return;
        int next = -1;
        // Empty pieces, "." and ".." end the walk, so "a//b" and "../x" give -1 and no path climbs
        // out of ".lumbra".
        if (!name.empty() && name != "." && name != "..") {
            // A failed make shows as a failed open; a link there is never opened.
            if (make) ::mkdirat(folder, name.c_str(), 0755);
            // O_NOFOLLOW guards only the last component of a path, which is why the names are
            // opened one by one and not as a whole path.
            next = ::openat(folder, name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
        }
        ::close(folder);
        folder = next;
    };
    step(".lumbra");
    for (auto piece : std::views::split(relative, '/')) step(std::string(piece.begin(), piece.end()));
    return folder;
}

std::optional<std::filesystem::path> ProjectFolder::saveNewFile(std::string_view subfolder, std::string base,
                                                                std::string_view extension, std::string_view bytes,
                                                                std::string_view separator) const {
    int folder = openFolder(subfolder, true);
    if (folder < 0) return std::nullopt;
    // A slash would make openat look in another folder, and a NUL would cut the name short.
    for (char& c : base)
        if (c == '/' || c == '\0') c = '-';
    std::optional<std::filesystem::path> saved;
    // With base "Note" and extension ".txt" this tries "Note.txt", "Note 2.txt", "Note 3.txt" and
    // so on up to "Note 9999.txt", then gives up.
    for (int copy = 1; copy < 10000 && !saved; ++copy) {
        std::string name = base + (copy == 1 ? "" : std::string(separator) + std::to_string(copy)) + std::string(extension);
        // O_EXCL makes the test for a taken name and the creation one step, so two writers can't
        // both get the same name.
        int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a taken name is worth another number; any other failure, such as a full disk,
            // ends the search.
            if (errno == EEXIST) continue;
            break;
        }
        std::size_t done = 0;
        // write may take fewer bytes than it was given, so the loop goes on from `done`. A call
        // interrupted before it wrote anything is repeated.
        while (done < bytes.size()) {
            ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
        // Some file systems report a failed write only at close, so its result counts too. A file
        // that isn't complete is removed, so a returned path names a file with all its bytes.
        bool ok = ::close(fd) == 0 && done == bytes.size();
        if (!ok) {
            ::unlinkat(folder, name.c_str(), 0);
            break;
        }
        saved = root() / std::string(subfolder) / name;
    }
    ::close(folder);
    return saved;
}

std::filesystem::path ProjectFolder::excludeFile() const {
    auto git = repo_ / ".git";
    struct stat info {};
    // An ordinary ".git" folder is answered without starting git. stat follows links, so a link to
    // a folder counts as one; a ".git" file goes to git.
    if (::stat(git.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return git / "info" / "exclude";
    return askGitForExclude(repo_);
}

void ProjectFolder::prepare() const {
    // A cloned repository could carry ".lumbra" as a link to anywhere; writing through it
    // would land our files (and unasked approvals) outside the project.
    if (rootIsLink()) throw std::runtime_error(root().string() + " is a symbolic link; Lumbra won't use it.");
    makeFolders(root());
    struct stat info {};
    // Without a ".git" entry there is no exclude file to change, and the folder made above is all
    // that is needed.
    if (::lstat((repo_ / ".git").c_str(), &info) != 0) return;

    auto exclude = excludeFile();
    bool missing = false;
    auto read = readFile(exclude, &missing, excludeReadLimit);
    // A file that can't be read, or isn't text, is left alone rather than rewritten.
    if (!read && !missing) return;
    // A missing exclude file counts as an empty one, and is then made with just our entry.
    std::string old = read.value_or("");
    if (!g_utf8_validate(old.data(), static_cast<gssize>(old.size()), nullptr)) return;
    // The entry is looked for as a whole line, blanks around it ignored, so preparing again adds
    // nothing. Another spelling, such as "/.lumbra/", doesn't count, and the entry is still added.
    for (auto line : characters::lines(old))
        if (characters::trimSpaces(line) == ".lumbra/") return;

    // A repository may have no "info" folder yet.
    makeFolders(exclude.parent_path());
    std::string text = old;
    // A final CR LF pair is one character, not a line feed.
    bool endsWithLineFeed = !text.empty() && text.back() == '\n' && (text.size() < 2 || text[text.size() - 2] != '\r');
    // Without its own line the entry would run into the last pattern: "*.log" would become "*.log#
    // Lumbra's canvases and plans". Text ending in CR LF gets one more line feed, which leaves a
    // harmless blank line.
    if (!text.empty() && !endsWithLineFeed) text += '\n';
    text += excludeEntry;
    rewriteFile(exclude, text);
}

std::filesystem::path ProjectFolder::save(std::string_view plan) const {
    prepare();
    // The name depends only on the heading, so a plan whose heading gives the same slug as an
    // earlier one replaces that plan's file.
    auto file = planFile(plan);
    writePlan(file.filename().string(), plan);
    return file;
}

std::vector<std::filesystem::path> ProjectFolder::planFiles() const {
    struct Found {
        std::filesystem::path path;
        std::int64_t modified;
    };
    std::vector<Found> found;
    int folder = openFolder("plans", false);
    if (folder < 0) return {};
    // On success the listing takes over the descriptor and closedir closes it; only when this
    // fails must `folder` be closed by hand.
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return {};
    }
    while (auto* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        // A name that is not UTF-8 can't be named in a message or a chat.
        if (name.starts_with('.') || !name.ends_with(".md") || !characters::isUTF8(name)) continue;
        // A link is no plan, even when it points at one.
        struct stat info {};
        // This also passes over an entry that was removed after readdir gave its name.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) continue;
        // Seconds and nanoseconds are joined into one number, so plans written within the same
        // second still sort: 12 s and 5 ns give 12000000005.
        found.push_back({plans() / name, std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
    ::closedir(listing);
    // Equal times fall back to the path, so the order doesn't depend on how the folder happens to
    // list its entries.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
    });
    std::vector<std::filesystem::path> out;
    for (auto& f : found) out.push_back(std::move(f.path));
    return out;
}

int ProjectFolder::openPlan(std::string_view name) const {
    // A slash would let the name reach into another folder, so it is refused before anything is
    // opened.
    if (name.find('/') != std::string_view::npos) return -1;
    int folder = openFolder("plans", false);
    int fd = openBeneath(folder, name);
    // An open file doesn't need its folder's descriptor, so `fd` stays usable after this.
    if (folder >= 0) ::close(folder);
    return fd;
}

std::optional<std::string> ProjectFolder::readPlan(std::string_view name, std::size_t limit) const {
    return readOpened(openPlan(name), [limit](int fd) { return readOpenFile(fd, limit); });
}

std::optional<std::string> ProjectFolder::readPlanHead(std::string_view name, std::size_t count) const {
    return readOpened(openPlan(name), [count](int fd) { return readOpenFileHead(fd, count); });
}

namespace {

// Tests run as root, whom no folder's permissions refuse: the plan folder that is the
// folder LUMBRA_TEST_READ_ONLY_FOLDER names refuses plan writes as a read-only one would.
bool refusesWritesForTests(int folder) {
    const char* named = std::getenv("LUMBRA_TEST_READ_ONLY_FOLDER");
    struct stat refused {}, opened {};
    // Device and inode together identify a folder, however its path is spelled. With the variable
    // unset or empty, nothing is refused.
    return named && *named && ::stat(named, &refused) == 0 && ::fstat(folder, &opened) == 0 &&
           refused.st_dev == opened.st_dev && refused.st_ino == opened.st_ino;
}

}  // namespace

void ProjectFolder::writePlan(std::string_view name, std::string_view text) const {
    int folder = openFolder("plans", true);
    if (folder < 0) throw std::runtime_error("Could not open " + plans().string() + ": " + std::strerror(errno));
    if (refusesWritesForTests(folder)) {
        ::close(folder);
        throw std::runtime_error("Could not write " + std::string(name) + ": " + std::strerror(EACCES));
    }
    // rewriteFileAt can throw and no object owns the descriptor, so it is closed on both ways out.
    try {
        rewriteFileAt(folder, std::string(name), text);
    } catch (...) {
        ::close(folder);
        throw;
    }
    ::close(folder);
}

std::optional<ProjectFolder> ProjectFolder::ofPlan(const std::filesystem::path& file) {
    auto plans = file.parent_path();
    // Only the shape of the path is checked, nothing on disk: "/work/shop/.lumbra/plans/cart.md"
    // gives the project "/work/shop". The file's extension isn't looked at.
    if (!file.has_filename() || plans.filename() != "plans" || plans.parent_path().filename() != ".lumbra")
        return std::nullopt;
    return ProjectFolder(plans.parent_path().parent_path());
}

bool ProjectFolder::ownsWrite(const ClaudePermissionRequest& request) const {
    // False doesn't forbid a request; it only means that the write isn't known to be inside the
    // support folder.
    if (request.toolName != "Write" && request.toolName != "Edit" && request.toolName != "MultiEdit") return false;
    const auto* path = request.input["file_path"].stringIf();
    if (!path || !request.input.object()) return false;
    if (rootIsLink()) return false;
    // A relative path is taken from the repository, not from this process's working folder.
    std::string file = path->starts_with('/') ? *path : (repo_ / *path).string();
    // File and root go through the same two steps, so they are compared by where they lead and not
    // by spelling: ".lumbra/../main.c" starts with the folder's name but lies outside it.
    std::string canonicalFile = canonicalPath(standardizedPath(file));
    std::string canonicalRoot = canonicalPath(standardizedPath(root().string()));
    return isInside(canonicalFile, canonicalRoot);
}

namespace {

// The text of a heading line: nothing unless its first character is "#"; else the line
// past its leading "#"s and spaces, without a "plan:" prefix in any case.
std::optional<std::string> headingText(std::string_view line) {
    if (!line.starts_with('#')) return std::nullopt;
    auto parts = characters::split(line);
    // The test above sees a byte, this one a whole character: a "#" joined with a combining mark
    // passes the first but not the second.
    if (parts.empty() || parts.front() != "#") return std::nullopt;
    std::size_t skip = 0;
    while (skip < parts.size() && (parts[skip] == "#" || parts[skip] == " ")) ++skip;
    std::string rest;
    for (std::size_t i = skip; i < parts.size(); ++i) rest += parts[i];
    // Only the comparison is in lower case; the text keeps its own. "## Plan: Cart" is "Plan:
    // Cart" here and " Cart" after the five characters are dropped, with its leading space still
    // there.
    if (characters::lowercased(rest).starts_with("plan:")) {
        auto restParts = characters::split(rest);
        std::string dropped;
        for (std::size_t i = 5; i < restParts.size(); ++i) dropped += restParts[i];
        rest = std::move(dropped);
    }
    return rest;
}

}  // namespace

std::string ProjectFolder::heading(std::string_view plan) {
    // The first heading decides even when its text is empty: after a lone "#" later headings
    // aren't tried.
    for (auto line : characters::lines(plan))
        if (auto text = headingText(line)) return *text;
    return {};
}

std::optional<std::string> ProjectFolder::planTitle(std::string_view plan) {
    while (!plan.empty()) {
        auto end = plan.find('\n');
        auto line = plan.substr(0, end);
        // Without a line feed the current line is the last, and emptying `plan` ends the loop
        // after it.
        plan = end == std::string_view::npos ? std::string_view{} : plan.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto text = headingText(line);
        if (!text) continue;
        std::string title(characters::trimSpaces(*text));
        // As in heading, an empty first heading settles the matter, and the search doesn't go on
        // to the next one.
        if (title.empty()) return std::nullopt;
        return title;
    }
    return std::nullopt;
}

std::string ProjectFolder::slug(std::string_view plan) {
    // Only letters and numerals make words, so no slash or dot from the heading gets into the file
    // name.
    auto words = characters::words(characters::lowercased(heading(plan)), [](std::uint32_t c) {
        auto code = static_cast<UChar32>(c);
        return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) ||
               u_getIntPropertyValue(code, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    });
    std::string out;
    // At most six words are kept: "# Plan: Add a cart page to the shop" gives
    // "add-a-cart-page-to-the". A plan with no heading, or with no word in it, gives "plan".
    for (std::size_t i = 0; i < words.size() && i < 6; ++i) {
        if (i > 0) out += '-';
        out += words[i];
    }
    return out.empty() ? "plan" : out;
}

const std::string& ProjectFolder::systemPrompt() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string text =
        "You are running inside Lumbra, a desktop app where the person works with you in a project (this git repo). "
        "Next to the chat they have a toolbox with a design canvas, a browser and the project's plans.\n\n"
        "When the person asks you to design, mock up, wireframe, sketch or visualize something, draw it on the "
        "project's canvas: write each board as one self-contained HTML file (its CSS in a <style>, no build step) in "
        "`.lumbra/canvas/<canvas name>/`, give its size with <meta name=\"board\" content=\"1280x800\">, and name it "
        "by revision and idea: \"R1A \u00B7 Cards.html\", \"R1B \u00B7 Table.html\". To change a board, copy it into "
        "the next revision and change the copy; never edit or delete an earlier revision's files. The person sees "
        "each board as it is saved. Write and change boards with the Write and Edit tools (not the shell): files in "
        "`.lumbra/` need no permission.\n\n"
        "To look at or test a web page (how it looks, or whether something works), use the browser tools "
        "(browser_open, browser_screenshot, browser_eval, browser_close): they drive the browser in the toolbox, "
        "where the person watches. Close the tab when you are done.\n\n"
        "`.lumbra/` is kept out of git; never commit it.";
    return text;
}

}  // namespace lumbra
