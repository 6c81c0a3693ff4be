/*
 * Picks the letters for a project's tile from its name, and turns a project into JSON and back
 * under the same five keys, so what encode writes decode can read.
 */
#include "Chat/Project.h"

#include <unicode/uchar.h>

#include "Support/Characters.h"

namespace lumbra {

std::string Project::initials() const {
    auto words = characters::words(name, [](std::uint32_t c) {
        return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    });
    std::string letters;
    // Words are runs of letters and numbers, so "my-shop" gives "MS". With fewer than two words
    // the first two characters of the whole name serve: "lumbra" gives "LU", "x" gives "X".
    if (words.size() < 2) {
        auto parts = characters::split(name);
        for (std::size_t i = 0; i < parts.size() && i < 2; ++i) letters += parts[i];
    } else {
        letters += characters::split(words[0]).front();
        letters += characters::split(words[1]).front();
    }
    return characters::uppercased(letters);
}

JSONValue Codec<Project>::encode(const Project& project, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("id", project.id)
        .set("name", project.name)
        .set("path", project.path)
        .set("addedAt", project.addedAt)
        .set("openedAt", project.openedAt)
        .take();
}

Project Codec<Project>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    return {r.get<UUID>("id"), r.get<std::string>("name"), r.get<std::string>("path"), r.get<Date>("addedAt"),
            r.get<Date>("openedAt")};
}

}  // namespace lumbra
