#include "Model/ComposerAttachment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>

#include <glib.h>

#include "Chat/ProjectFolder.h"

namespace lumbra {

namespace {

// Writes `bytes` to a new file at `path`; false when the file exists or the write fails
// (then nothing is left behind). `exists` tells the first case apart.
bool writeNewFile(const std::filesystem::path& path, const Bytes& bytes, bool& exists) {
    exists = false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        exists = errno == EEXIST;
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    bool ok = ::close(fd) == 0 && done == bytes.size();
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

ComposerAttachment ComposerAttachment::pick(const PickedElement& element, const std::optional<std::string>& picture) {
    std::optional<std::string> detail;
    if (element.source) detail = std::filesystem::path(*element.source).filename().string();
    return {UUID::random(), element.name(), std::move(detail), Iconoir::cursorPointer, picture, element.context(picture)};
}

ComposerAttachment ComposerAttachment::libraryEntry(const LibraryEntry& entry, std::optional<std::string> otherProject) {
    return {UUID::random(),
            entry.shownName(),
            std::move(otherProject),
            entry.kind == LibraryEntry::Kind::canvas ? Iconoir::designNib : Iconoir::clipboardCheck,
            std::nullopt,
            entry.reference()};
}

std::optional<std::string> ComposerAttachment::savePicture(const std::filesystem::path& repository,
                                                           const std::string& name, const Bytes& png, Date now) {
    ProjectFolder project(repository);
    if (project.rootIsLink()) return std::nullopt;
    auto folder = project.root() / "picks";
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return std::nullopt;
    std::string base = name;
    for (char& c : base)
        if (c == '/' || c == '\0') c = '-';
    base += " \u00B7 " + std::to_string(static_cast<std::int64_t>(std::trunc(now.unixSeconds())));
    for (int copy = 1; copy < 10000; ++copy) {
        auto file = folder / (base + (copy == 1 ? "" : " " + std::to_string(copy)) + ".png");
        bool exists = false;
        if (writeNewFile(file, png, exists)) return file.string();
        if (!exists) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace lumbra
