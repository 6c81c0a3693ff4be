/*
 * Builds the composer's chips from picked elements and library entries, each with a fresh random
 * ID, so choosing the same thing twice gives two distinct attachments. `savePicture` writes a
 * pick's PNG and returns the path that `pick` can then take as its picture.
 */
#include "Model/ComposerAttachment.h"

#include <cmath>
#include <cstdint>

#include "Chat/ProjectFolder.h"

namespace lumbra {

ComposerAttachment ComposerAttachment::pick(const PickedElement& element, const std::optional<std::string>& picture) {
    std::optional<std::string> detail;
    // Only the file name is shown: "src/ui/Button.tsx" gives "Button.tsx".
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
    // Fractions of a second are cut off, not rounded: 1700000000.9 becomes 1700000000.
    auto base = name + " \u00B7 " + std::to_string(static_cast<std::int64_t>(std::trunc(now.unixSeconds())));
    auto file = ProjectFolder(repository).saveNewFile(
        "picks", std::move(base), ".png", std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    if (!file) return std::nullopt;
    return file->string();
}

}  // namespace lumbra
