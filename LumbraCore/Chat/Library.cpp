#include "Chat/Library.h"

#include <algorithm>
#include <stdexcept>

#include <glib.h>
#include <sys/stat.h>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

constexpr Date distantPast = Date::fromUnix(-62135769600.0);  // 0001-01-01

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

std::runtime_error notInLibrary(const LibraryEntry& entry) {
    return std::runtime_error("\"" + entry.name + "\" is not a canvas or plan of a project in the workspace.");
}

// The entry's own file or folder, checked against the projects it claims to come from.
std::filesystem::path verifiedSource(const LibraryEntry& entry, const std::vector<Project>& projects) {
    auto owner = std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == entry.project.id; });
    if (owner == projects.end() || !CanvasFiles::isValidName(entry.name)) throw notInLibrary(entry);
    ProjectFolder folder(owner->path);
    if (folder.rootIsLink()) throw notInLibrary(entry);
    auto expected = entry.kind == LibraryEntry::Kind::canvas ? CanvasFiles::folder(entry.name, folder).parent_path()
                                                             : folder.plans() / entry.name;
    if (standardizedPath(entry.path()) != standardizedPath(expected.string())) throw notInLibrary(entry);
    // No link may lead the copy elsewhere: the real path must still be inside the support folder.
    if (!isInside(canonicalPath(expected.string()), canonicalPath(folder.root().string()))) throw notInLibrary(entry);
    struct stat info {};
    if (entry.kind == LibraryEntry::Kind::plan && (::lstat(expected.c_str(), &info) != 0 || !S_ISREG(info.st_mode)))
        throw notInLibrary(entry);
    return expected;
}

void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    // Links are copied as links, never followed: a canvas can't pull outside files along.
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    if (error) throw std::runtime_error("Could not copy " + from.string() + ": " + error.message());
}

}  // namespace

std::vector<LibraryEntry> Library::items(const Project& project) {
    ProjectFolder folder(project.path);
    std::vector<LibraryEntry> entries;
    for (const auto& name : CanvasFiles::canvases(folder)) {
        auto canvas = CanvasFiles::folder(name, folder).parent_path();
        LibraryEntry entry{LibraryEntry::Kind::canvas, project, name, fileURL(canvas, true), distantPast,
                           CanvasFiles::scan(canvas), std::nullopt};
        if (!entry.boards.empty()) {
            double latest = entry.boards.front().modified;
            for (const auto& board : entry.boards) latest = std::max(latest, board.modified);
            entry.modified = Date::fromUnix(latest);
        } else {
            entry.modified = modificationDate(canvas).value_or(distantPast);
        }
        entries.push_back(std::move(entry));
    }
    for (const auto& file : folder.planFiles()) {
        entries.push_back({LibraryEntry::Kind::plan, project, file.filename().string(), fileURL(file, false),
                           modificationDate(file).value_or(distantPast), {}, planTitle(folder, file)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LibraryEntry& a, const LibraryEntry& b) { return a.modified > b.modified; });
    return entries;
}

std::vector<LibraryEntry> Library::items(const std::vector<Project>& projects) {
    std::vector<LibraryEntry> all;
    for (const auto& project : projects) {
        auto entries = items(project);
        std::move(entries.begin(), entries.end(), std::back_inserter(all));
    }
    return all;
}

std::string Library::copy(const LibraryEntry& entry, const Project& target, const std::vector<Project>& projects) {
    auto source = verifiedSource(entry, projects);
    ProjectFolder folder(target.path);
    folder.prepare();
    if (entry.kind == LibraryEntry::Kind::canvas) {
        auto name = CanvasFiles::create(entry.name, folder);
        auto destination = CanvasFiles::folder(name, folder);
        std::error_code error;
        std::filesystem::directory_iterator it(source, error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
            copyItem(it->path(), destination / it->path().filename());
        return name;
    }
    // Read and written through no link: a linked plan folder on either side is no plan folder.
    auto text = ProjectFolder::ofPlan(source)->readPlan(entry.name, fileReadLimit);
    if (!text) throw std::runtime_error("Could not read " + source.string() + ".");
    auto stem = std::filesystem::path(entry.name).stem().string();
    auto copied = folder.saveNewFile("plans", stem, ".md", *text, "-");
    if (!copied) throw std::runtime_error("Could not copy " + entry.name + " into " + folder.plans().string() + ".");
    return copied->filename().string();
}

}  // namespace lumbra
