#include "Chat/Library.h"

#include <algorithm>
#include <stdexcept>

#include <sys/stat.h>

#include "Chat/CanvasFiles.h"
#include "Chat/LibraryScan.h"
#include "Chat/ProjectFolder.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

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

std::vector<LibraryEntry> Library::items(const std::vector<Project>& projects) {
    return LibraryScan().items(projects);
}

std::vector<LibraryEntry> Library::items(const Project& project) { return items(std::vector<Project>{project}); }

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
