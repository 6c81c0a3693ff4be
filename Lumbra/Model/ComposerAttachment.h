#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Chat/LibraryEntry.h"
#include "Icons/Iconoir.h"
#include "Pages/PickedElement.h"
#include "Support/Base64.h"
#include "Support/Date.h"
#include "Support/UUID.h"

namespace lumbra {

// Something the person chose to send along with a chat's next message: an element
// picked in the browser, or a canvas or plan from the library. The composer shows it as
// a chip and appends its context to the text it sends.
struct ComposerAttachment {
    UUID id;  // new for every attachment: the chip's identity
    std::string label;
    std::optional<std::string> detail;   // a quieter second line
    Iconoir icon = Iconoir::attachment;  // the chip's icon
    std::optional<std::string> picture;  // path of a PNG shown as the chip's thumbnail
    std::string context;                 // the block sent to the assistant

    // A picked element, with the path of its saved picture when there is one.
    static ComposerAttachment pick(const PickedElement& element, const std::optional<std::string>& picture);
    // A library entry; `otherProject` is the entry's project name when it is not the
    // selected project.
    static ComposerAttachment libraryEntry(const LibraryEntry& entry, std::optional<std::string> otherProject);

    // Saves a pick's picture in the repository's ".lumbra/picks" folder as the element's
    // name ("/" turned into "-"), " · ", the Unix seconds of `now` and ".png". A name
    // already taken, as by another pick in the same second, gets " 2", " 3"… before
    // ".png", so no earlier picture is ever replaced. Gives the file's path; absent
    // when the folder or the file can't be made (never through a linked ".lumbra").
    static std::optional<std::string> savePicture(const std::filesystem::path& repository, const std::string& name,
                                                  const Bytes& png, Date now);

    friend bool operator==(const ComposerAttachment&, const ComposerAttachment&) = default;
};

}  // namespace lumbra
