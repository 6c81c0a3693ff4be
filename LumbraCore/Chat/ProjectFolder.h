#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Chat/ClaudePermissionRequest.h"

namespace lumbra {

// The project's hidden support folder ".lumbra" at the repository root: canvases and
// plans, kept out of git through the repository's local exclude file.
class ProjectFolder {
public:
    explicit ProjectFolder(std::filesystem::path repo) : repo_(std::move(repo)) {}

    const std::filesystem::path& repo() const { return repo_; }
    std::filesystem::path root() const { return repo_ / ".lumbra"; }
    std::filesystem::path plans() const { return root() / "plans"; }
    std::filesystem::path canvases() const { return root() / "canvas"; }
    std::filesystem::path planFile(std::string_view plan) const { return plans() / (slug(plan) + ".md"); }

    // Makes the support folder and, in a git repository, the exclude entry. Refuses a
    // ".lumbra" that is a symbolic link. Throws std::runtime_error.
    void prepare() const;
    // The longest plan file read back (when a plan is approved, or asked for by a
    // client); a longer one counts as unreadable.
    static constexpr std::size_t planReadLimit = std::size_t{16} << 20;

    // Prepares, then writes the plan text atomically to its plan file, which keeps the
    // permissions of the file it replaces; gives the file.
    std::filesystem::path save(std::string_view plan) const;
    // The ".md" files of the plan folder, newest first; empty when it can't be read or is
    // reached through a link (at ".lumbra" or "plans"). A link is no plan.
    std::vector<std::filesystem::path> planFiles() const;
    // The plan file `name` of the plan folder, opened for reading through no link (at
    // ".lumbra", "plans" or the name); -1 when it is no regular file there. The caller
    // closes it.
    int openPlan(std::string_view name) const;
    // The whole plan file `name`, opened as `openPlan`; absent when it can't be read or is
    // longer than `limit`.
    std::optional<std::string> readPlan(std::string_view name, std::size_t limit = planReadLimit) const;
    // At most the first `count` bytes of the plan file `name`, opened as `openPlan`.
    std::optional<std::string> readPlanHead(std::string_view name, std::size_t count) const;
    // Replaces the plan file `name` atomically in the plan folder, made when missing and
    // walked through no link; a link at the name is replaced, never followed. Throws
    // std::runtime_error.
    void writePlan(std::string_view name, std::string_view text) const;
    // The project of a plan file's path, "<repo>/.lumbra/plans/<name>"; none for any other path.
    static std::optional<ProjectFolder> ofPlan(const std::filesystem::path& file);
    // Whether a Write/Edit/MultiEdit request writes inside the support folder (links
    // resolved), which needs no permission. Never true while ".lumbra" is a link.
    bool ownsWrite(const ClaudePermissionRequest& request) const;
    // True when ".lumbra" exists as a symbolic link: such a folder is never ours.
    bool rootIsLink() const;
    // A descriptor of the support folder's subfolder at `relative` ("canvas/Cart",
    // "annotations"), walked from the repository without following a link at ".lumbra"
    // or at any component; with `make`, missing folders are made on the way. -1 when it
    // can't be opened. The caller closes it.
    int openFolder(std::string_view relative, bool make) const;
    // Writes `bytes` to a new file in `subfolder` (made when missing, opened as by
    // `openFolder`) named `base` + `extension`, or `base` + `separator` + "2" +
    // `extension`, "3"… when the name is taken; "/" and NUL in `base` become "-". The file
    // is created exclusively, never through a link. Its path, or nothing when it can't be
    // written (errno tells why).
    std::optional<std::filesystem::path> saveNewFile(std::string_view subfolder, std::string base,
                                                     std::string_view extension, std::string_view bytes,
                                                     std::string_view separator = " ") const;

    // The plan's file name without ".md", from its first heading.
    static std::string slug(std::string_view plan);
    // The heading of a plan: first "#" line without its "#"s, blanks and "plan:" prefix.
    static std::string heading(std::string_view plan);
    // A plan's title, the one the app shows everywhere: the first heading as `heading`
    // reads it, of lines ended by a line feed (a carriage return before it dropped),
    // trimmed of spaces and tabs; nothing when that is empty or there is no heading.
    static std::optional<std::string> planTitle(std::string_view plan);
    static const std::string& systemPrompt();
    static constexpr std::string_view excludeEntry = "# Lumbra's canvases and plans\n.lumbra/\n";

private:
    std::filesystem::path repo_;

    std::filesystem::path excludeFile() const;
};

}  // namespace lumbra
