#pragma once

#include <filesystem>
#include <string>

#include "Support/Coding.h"

namespace lumbra {

// One git repository the person works in.
struct Project {
    UUID id;
    std::string name;
    std::string path;  // absolute path of the repository's root folder
    Date addedAt;
    Date openedAt;  // orders the project list, newest first

    // A new project: opened when it was added.
    static Project make(UUID id, std::string name, std::string path, Date addedAt) {
        return {id, std::move(name), std::move(path), addedAt, addedAt};
    }

    // One or two letters for the project's tile.
    std::string initials() const;
    std::filesystem::path url() const { return path; }

    friend bool operator==(const Project&, const Project&) = default;
};

template <>
struct Codec<Project> {
    static JSONValue encode(const Project& project, const CodingStyle& style);
    static Project decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
