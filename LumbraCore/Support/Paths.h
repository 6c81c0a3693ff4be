#pragma once

// Path helpers shared by the core library: lexical standardizing, link-resolving
// canonical paths for files that may not exist yet, atomic writes.

#include <chrono>
#include <cstddef>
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

// The most a whole-file read takes in unless its caller names a smaller bound.
inline constexpr std::size_t fileReadLimit = std::size_t{256} << 20;

// The whole of a regular file; absent when it can't be read (missing, refused, a
// folder, a FIFO, a device or anything else that is no regular file, or longer than
// `limit` bytes). The kind is judged on the opened descriptor, which is opened without
// waiting, so neither a FIFO nor a link to a device can stall or flood the caller. With
// `missing`, tells whether it failed because nothing exists there.
std::optional<std::string> readFile(const std::filesystem::path& path, bool* missing = nullptr,
                                    std::size_t limit = fileReadLimit);

// The whole of the regular file open at `fd`, read from its start (the descriptor stays
// open); absent as for `readFile`.
std::optional<std::string> readOpenFile(int fd, std::size_t limit = fileReadLimit);

// The path the system has for what `fd` is open at: links and ".." resolved, and for a
// file with more than one name the name it was opened by. Empty when it can't tell.
std::string realPathOf(int fd);

// At most the first `count` bytes of a regular file, for a preview; absent as for
// `readFile`, except that a longer file is no failure.
std::optional<std::string> readFileHead(const std::filesystem::path& path, std::size_t count);
// At most the first `count` bytes of the regular file open at `fd` (which stays open).
std::optional<std::string> readOpenFileHead(int fd, std::size_t count);

// Which links `openBeneath` follows: none, or those that stay inside the folder.
enum class LinksBeneath { none, inside };

// The regular file at `relative` ("/"-separated) under the folder open at `folder`,
// opened for reading without leaving the folder: no "..", absolute path or link leads
// above it (an absolute link is refused even when it points inside) and, by default, no
// link is followed on the way. -1 for anything else. The caller closes it.
int openBeneath(int folder, std::string_view relative, LinksBeneath links = LinksBeneath::none);

// Who resolves the path for `openBeneath`: the kernel (openat2 with RESOLVE_BENEATH), or
// its own walk, a component at a time, where the kernel lacks openat2 or a sandbox refuses
// it. Both give the same verdicts; `openBeneath` picks the kernel when it can. The kernel
// where it has no openat2 answers -1 with ENOSYS or EPERM. Where it keeps answering EAGAIN
// (a path through "..", or a link whose text has one, while anything on the system is
// renamed), it is asked a few times and then the walk answers for it.
enum class ResolvedBy { kernel, walk };
int openBeneath(int folder, std::string_view relative, LinksBeneath links, ResolvedBy resolver);

// What a path beneath a folder leads to: a regular file, a folder, something else (a FIFO,
// a device, a socket), or nothing `openBeneath` would reach (missing, above the folder,
// through a link it doesn't follow).
enum class FoundBeneath { file, folder, other, nothing };

// What `relative` leads to under the folder open at `folder`, resolved as `openBeneath`
// resolves it ("." is the folder itself), without opening any of it for reading.
FoundBeneath findBeneath(int folder, std::string_view relative, LinksBeneath links = LinksBeneath::none);
FoundBeneath findBeneath(int folder, std::string_view relative, LinksBeneath links, ResolvedBy resolver);

// Creates `folder` and its missing parents with mode 0700 (the data folder holds the
// socket and the pairing secrets); an existing folder is left as it is. Nothing for an
// empty path. Throws std::runtime_error with the system's message.
void makePrivateFolder(const std::filesystem::path& folder);

// Replaces `path` atomically: temp file in the same folder, write, fsync, rename. A
// failed write leaves the old file intact. Throws std::runtime_error with the system's
// message.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Removes what `writeFileAtomically` of `file` left behind when its writer was killed
// mid-write: the temporary files "<name>.XXXXXX" beside it (six letters or digits), when
// last changed at least `age` ago. Gives how many went.
std::size_t removeLeftTemporaries(const std::filesystem::path& file, std::chrono::seconds age);

// `rewriteFile` of the file `name` in the folder open at `folder`: a temporary file made
// there, then renamed over the name. A link at the name is replaced, never followed.
// Throws std::runtime_error with the system's message.
void rewriteFileAt(int folder, const std::string& name, std::string_view bytes);

// `writeFileAtomically` for a file the person owns: a file that exists keeps its
// permission bits; a new one gets 0644 less the umask.
void rewriteFile(const std::filesystem::path& path, std::string_view bytes);

// Where a JSON state file that could not be read is kept: beside it, as
// "<name>.unreadable-<whole seconds since 1970>.json".
std::filesystem::path unreadableCopyPath(const std::filesystem::path& path, std::string_view name);
// Writes `bytes` to a new owner-only file at `path` (never replacing one) and flushes it
// to disk; the system's message when it can't. An existing file with the very same bytes
// counts as written: the data is kept already.
std::optional<std::string> keepCopy(const std::filesystem::path& path, const std::string& bytes);
// The copy kept by `unreadableCopyPath` for `path` under `name` that already holds these
// very bytes, if any: a broken file is kept once, however often it is read.
std::optional<std::filesystem::path> findUnreadableCopy(const std::filesystem::path& path, std::string_view name,
                                                        const std::string& bytes);

}  // namespace lumbra
