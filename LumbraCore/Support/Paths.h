#pragma once

// Path helpers shared by the core library: lexical standardizing, link-resolving
// canonical paths for files that may not exist yet, atomic writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace lumbra {

// Drops "." components and folds ".." with the component before it, lexically (no
// links resolved); ".." above the root stays at the root. Keeps a trailing "/".
std::string standardizedPath(std::string_view path);

// Resolves symbolic links for a path that may not exist yet: the longest ancestor that
// resolves is replaced by its real path, and the unresolved components follow it.
// Empty or wholly unresolvable paths come back unchanged.
std::string canonicalPath(const std::string& path);

// Whether `path` lies strictly inside `folder` (both taken as given, compared as text).
bool isInside(std::string_view path, std::string_view folder);

// The whole file; absent when it can't be read (missing, refused, a folder…). With
// `missing`, tells whether it failed because nothing exists there.
std::optional<std::string> readFile(const std::filesystem::path& path, bool* missing = nullptr);

// Creates `folder` and its missing parents with mode 0700 (the data folder holds the
// socket and the pairing secrets); an existing folder is left as it is. Nothing for an
// empty path. Throws std::runtime_error with the system's message.
void makePrivateFolder(const std::filesystem::path& folder);

// Replaces `path` atomically: temp file in the same folder, write, fsync, rename. A
// failed write leaves the old file intact. Throws std::runtime_error with the system's
// message.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace lumbra
