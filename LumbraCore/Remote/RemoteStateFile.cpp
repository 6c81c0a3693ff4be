/*
 * Reads and writes the state around one held item, unkept_: load fills it with bytes that did not
 * parse, and save writes nothing until keepUnreadable has emptied it.
 */
#include "Remote/RemoteStateFile.h"

#include "Support/Paths.h"

namespace lumbra {

RemoteState RemoteStateFile::load() {
    unkept_.reset();
    auto bytes = readFile(path_);
    if (!bytes) return RemoteState();
    if (auto state = RemoteState::read(*bytes)) return std::move(*state);
    unkept_ = std::move(*bytes);
    // The returned problem is dropped here: unkept_ stays set when the copy fails, so the next
    // save tries again and reports it.
    keepUnreadable();
    return RemoteState();
}

std::optional<std::string> RemoteStateFile::save(const RemoteState& state) {
    if (auto problem = keepUnreadable()) return problem;
    try {
        state.save(path_);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

std::optional<std::string> RemoteStateFile::keepUnreadable() {
    if (!unkept_) return std::nullopt;
    // Someone else has replaced the file meanwhile: there is nothing left to keep.
    if (readFile(path_) != unkept_) {
        unkept_.reset();
        return std::nullopt;
    }
    auto aside = unreadableCopyPath(path_, "remote");
    if (auto problem = keepCopy(aside, *unkept_))
        return "The Remote Control file " + path_.string() + " could not be read and could not be copied to " +
               aside.string() + " (" + *problem + "); it is left as it is.";
    unkept_.reset();
    return std::nullopt;
}

}  // namespace lumbra
