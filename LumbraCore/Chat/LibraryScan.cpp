#include "Chat/LibraryScan.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Chat/CanvasFiles.h"
#include "Chat/Library.h"
#include "Chat/ProjectFolder.h"

namespace lumbra {

namespace {

constexpr Date distantPast = Date::fromUnix(-62135769600.0);  // 0001-01-01

// How long after a change its stamp still can't be trusted: well over a tick of any file
// system's clock, with room for a clock of a network file system that runs a little ahead.
constexpr auto unsettled = std::chrono::seconds(2);

std::optional<Date> modificationDate(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

std::string fileURL(const std::filesystem::path& path, bool folder) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "file://" + path.string();
    g_free(uri);
    if (folder && !out.ends_with('/')) out += '/';
    return out;
}

std::optional<std::string> planTitle(const ProjectFolder& folder, const std::filesystem::path& file) {
    // The title stands in the first heading line: a preview of the file's head is enough,
    // whatever the plan's size. A head cut short ends at its last whole line.
    std::string text = folder.readPlanHead(file.filename().string(), Library::previewBytes).value_or("");
    if (text.size() == Library::previewBytes) {
        auto lastLineFeed = text.rfind('\n');
        text.erase(lastLineFeed == std::string::npos ? 0 : lastLineFeed);
    }
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    return ProjectFolder::planTitle(text);
}

// What of a file or folder moves when it changes.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::int64_t changed = 0;

    friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::int64_t nanoseconds(const timespec& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

// The stamp of what `relative` names beneath the folder open at `folder` ("" for the
// folder itself).
std::optional<Stamp> stampOf(int folder, const std::string& relative, bool followLink) {
    struct stat info {};
    int flags = (followLink ? 0 : AT_SYMLINK_NOFOLLOW) | (relative.empty() ? AT_EMPTY_PATH : 0);
    if (folder < 0 || ::fstatat(folder, relative.c_str(), &info, flags) != 0) return std::nullopt;
    return Stamp{info.st_dev,  info.st_ino, info.st_mode, info.st_size, nanoseconds(info.st_mtim),
                 nanoseconds(info.st_ctim)};
}

// A descriptor, closed with it.
struct Descriptor {
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// A value read from a file or folder, with the stamp it had before the read when that
// stamp proves later reads would find the same.
template <typename T>
struct Kept {
    std::optional<Stamp> stamp;
    T value{};
};

struct Plan {
    Date modified;
    std::optional<std::string> title;
};

// A canvas folder's board files, with the folder's own modification date: the date of a
// canvas that has no boards.
struct Listing {
    std::vector<std::filesystem::path> files;
    Date modified;
};

struct Canvas {
    std::filesystem::path folder;
    std::string url;
    Kept<Listing> listing;
    std::vector<std::string> boardNames;  // of the listing's files, as "<canvas>/<board>"
    std::unordered_map<std::string, Kept<CanvasBoard>> boards;  // by those names
};

struct Folder {
    Kept<std::vector<std::string>> names;
    std::unordered_map<std::string, Canvas> canvases;  // by name
    std::vector<std::filesystem::path> planFiles;
    std::unordered_map<std::string, Kept<Plan>> plans;  // by path

    // The entries last made of these records, and what they were made with beyond them.
    std::vector<LibraryEntry> entries;
    std::optional<Project> project;
    bool canvasesOpen = false;
};

// Drops the records of `map` whose keys `listed` no longer gives.
template <typename Map, typename Listed, typename Key>
void forgetUnlisted(Map& map, const Listed& listed, Key key) {
    if (map.size() <= listed.size()) return;
    std::unordered_set<std::string> keep;
    for (const auto& item : listed) keep.insert(key(item));
    std::erase_if(map, [&](const auto& record) { return !keep.contains(record.first); });
}

}  // namespace

struct LibraryScan::Cache {
    Clock now;
    std::size_t reads = 0;
    std::unordered_map<std::string, Folder> folders;  // by project path
    std::optional<std::vector<Project>> projects;      // of the last scan

    // `record`'s value, read again by `read` unless the stamp of `relative` beneath
    // `folder` is the one it was read at.
    template <typename T, typename Read>
    const T& kept(Kept<T>& record, int folder, const std::string& relative, bool followLink, Read read) {
        auto stamp = stampOf(folder, relative, followLink);
        if (stamp && record.stamp == stamp) return record.value;
        record.value = read();
        ++reads;
        // A change in the same tick as the stamped one would leave the stamp as it is.
        // Any change sets the change time to the clock's, so only it tells how recent the
        // last change was; the modification time may be set to anything.
        bool settled =
            stamp && std::chrono::nanoseconds(stamp->changed) < (now() - unsettled).time_since_epoch();
        record.stamp = settled ? stamp : std::nullopt;
        return record.value;
    }

    // Brings the records of `project` up to what is on disk, and its entries up to the
    // records; gives whether the entries may have changed. Every change on disk shows as
    // a read, a plan listed or unlisted, or the canvases' folder opened or not.
    bool refresh(const Project& project) {
        ProjectFolder folder(project.path);
        auto& cache = folders[project.path];
        auto readsBefore = reads;
        // Opened through no link at ".lumbra" or "canvas", whatever the stamps below say.
        Descriptor canvases(folder.openFolder("canvas", false));
        if (canvases.fd >= 0)
            kept(cache.names, canvases.fd, "", false, [&] { return CanvasFiles::canvases(folder); });
        static const std::vector<std::string> none;
        const auto& names = canvases.fd < 0 ? none : cache.names.value;
        for (const auto& name : names) {
            auto [found, made] = cache.canvases.try_emplace(name);
            auto& canvas = found->second;
            if (made) {
                canvas.folder = CanvasFiles::folder(name, folder).parent_path();
                canvas.url = fileURL(canvas.folder, true);
            }
            const auto& files = kept(canvas.listing, canvases.fd, name, false, [&] {
                Listing listing{CanvasFiles::boardFiles(canvas.folder),
                                modificationDate(canvas.folder).value_or(distantPast)};
                canvas.boardNames.clear();
                for (const auto& file : listing.files) canvas.boardNames.push_back(name + "/" + file.filename().string());
                return listing;
            }).files;
            for (std::size_t i = 0; i < files.size(); ++i)
                kept(canvas.boards[canvas.boardNames[i]], canvases.fd, canvas.boardNames[i], true,
                     [&] { return CanvasFiles::board(files[i]); });
            forgetUnlisted(canvas.boards, canvas.boardNames, [](const std::string& name) { return name; });
        }
        forgetUnlisted(cache.canvases, names, [](const std::string& name) { return name; });
        // The plans are listed each time: the listing orders them by their dates.
        auto planFiles = folder.planFiles();
        Descriptor plans(planFiles.empty() ? -1 : folder.openFolder("plans", false));
        for (const auto& file : planFiles)
            kept(cache.plans[file.string()], plans.fd, file.filename().string(), true, [&] {
                return Plan{modificationDate(file).value_or(distantPast), planTitle(folder, file)};
            });
        forgetUnlisted(cache.plans, planFiles, [](const std::filesystem::path& file) { return file.string(); });

        bool moved = reads != readsBefore || planFiles != cache.planFiles || cache.project != project ||
                     (canvases.fd >= 0) != cache.canvasesOpen;
        if (!moved) return false;
        cache.planFiles = std::move(planFiles);
        cache.project = project;
        cache.canvasesOpen = canvases.fd >= 0;
        cache.entries = entriesOf(project, cache, names);
        return true;
    }

    static std::vector<LibraryEntry> entriesOf(const Project& project, const Folder& cache,
                                               const std::vector<std::string>& names) {
        std::vector<LibraryEntry> entries;
        entries.reserve(names.size() + cache.planFiles.size());
        for (const auto& name : names) {
            const auto& canvas = cache.canvases.at(name);
            LibraryEntry entry{LibraryEntry::Kind::canvas, project, name, canvas.url, distantPast, {}, std::nullopt};
            entry.boards.reserve(canvas.boardNames.size());
            for (const auto& boardName : canvas.boardNames) entry.boards.push_back(canvas.boards.at(boardName).value);
            if (!entry.boards.empty()) {
                double latest = entry.boards.front().modified;
                for (const auto& board : entry.boards) latest = std::max(latest, board.modified);
                entry.modified = Date::fromUnix(latest);
            } else {
                entry.modified = canvas.listing.value.modified;
            }
            entries.push_back(std::move(entry));
        }
        for (const auto& file : cache.planFiles) {
            const auto& plan = cache.plans.at(file.string()).value;
            entries.push_back({LibraryEntry::Kind::plan, project, file.filename().string(), fileURL(file, false),
                               plan.modified, {}, plan.title});
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const LibraryEntry& a, const LibraryEntry& b) { return a.modified > b.modified; });
        return entries;
    }

    // Refreshes every project's records; gives whether the entries of all may have changed.
    bool refresh(const std::vector<Project>& all) {
        reads = 0;
        bool moved = projects != all;
        for (const auto& project : all) moved = refresh(project) || moved;
        forgetUnlisted(folders, all, [](const Project& project) { return project.path; });
        projects = all;
        return moved;
    }

    std::vector<LibraryEntry> entries(const std::vector<Project>& all) const {
        std::vector<LibraryEntry> entries;
        for (const auto& project : all) {
            const auto& some = folders.at(project.path).entries;
            entries.insert(entries.end(), some.begin(), some.end());
        }
        return entries;
    }
};

LibraryScan::LibraryScan(Clock now) : cache_(std::make_unique<Cache>()) { cache_->now = std::move(now); }

LibraryScan::~LibraryScan() = default;

std::size_t LibraryScan::reads() const { return cache_->reads; }

std::vector<LibraryEntry> LibraryScan::items(const std::vector<Project>& projects) {
    cache_->refresh(projects);
    return cache_->entries(projects);
}

std::optional<std::vector<LibraryEntry>> LibraryScan::changes(const std::vector<Project>& projects) {
    if (!cache_->refresh(projects)) return std::nullopt;
    return cache_->entries(projects);
}

}  // namespace lumbra
