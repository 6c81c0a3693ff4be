/*
 * Keeps the projects and chats in memory and loads and saves them as one JSON file; changes reach
 * the disk only through save. When load can't use a file it returns an empty workspace and, unless
 * told to leave the file, notes the reason in unread_ and tries to keep the contents under another
 * name. If that fails too, it remembers the path, and save then refuses to write there while
 * something is at it.
 */
#include "Chat/Workspace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <cstdio>

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "Support/Paths.h"

namespace lumbra {

namespace {

template <typename T, typename Key>
std::vector<T> newestFirst(std::vector<T> items, Key key) {
    // This sorts a copy, so the stored list keeps its order. Items with equal times stay in that
    // order.
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) > key(b); });
    return items;
}

template <typename T, typename Same>
void store(std::vector<T>& list, const T& item, Same same) {
    // A known item is replaced where it stands, and a new one goes to the end.
    auto found = std::find_if(list.begin(), list.end(), [&](const T& stored) { return same(stored, item); });
    if (found != list.end())
        *found = item;
    else
        list.push_back(item);
}

}  // namespace

std::vector<Project> Workspace::recentProjects() const {
    return newestFirst(projects, [](const Project& p) { return p.openedAt; });
}

std::vector<Chat> Workspace::chatsIn(const UUID& projectID) const {
    std::vector<Chat> selected;
    for (const auto& chat : chats)
        if (chat.projectID == projectID) selected.push_back(chat);
    return newestFirst(std::move(selected), [](const Chat& c) { return c.updatedAt; });
}

void Workspace::update(const Chat& chat) {
    store(chats, chat, [](const Chat& a, const Chat& b) { return a.id == b.id; });
}

void Workspace::update(const Project& project) {
    store(projects, project, [](const Project& a, const Project& b) { return a.id == b.id; });
}

void Workspace::remove(const UUID& projectID) {
    std::erase_if(projects, [&](const Project& p) { return p.id == projectID; });
    // The project's chats go with it, or they would stay in the file under a project that no
    // longer exists.
    std::erase_if(chats, [&](const Chat& c) { return c.projectID == projectID; });
}

std::filesystem::path Workspace::defaultURL() {
    // Read the environment each time (GLib caches its answer for the process).
    std::filesystem::path data;
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask. With HOME "/home/me" and no
    // XDG_DATA_HOME the result is "/home/me/.local/share/Lumbra/workspace.json".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data = std::filesystem::path(home && home[0] ? home : g_get_home_dir()) / ".local/share";
    }
    return data / "Lumbra" / "workspace.json";
}

namespace {

// Why the file at `path`, which is there, can't be read whole as the workspace.
std::string unreadableReason(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (static_cast<std::uintmax_t>(info.st_size) > Workspace::readLimit)
        return "it is larger than the " + std::to_string(Workspace::readLimit >> 20) + " MiB Lumbra reads";
    // Opened only to learn the system's reason, such as a refused permission. O_NONBLOCK keeps
    // this from hanging if a pipe has taken the file's place since stat.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "it could not be read whole";
}

// Moves `from` to `to`, never replacing anything there; the system's message when it can't.
std::optional<std::string> moveAside(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    // File systems without the no-replace flag: a hard link refuses an existing name too.
    if (errno == EINVAL && ::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return std::nullopt;
    }
    // errno comes from link when that was tried, otherwise from renameat2.
    return std::string(std::strerror(errno));
}

}  // namespace

Workspace Workspace::load(const std::filesystem::path& path, Unreadable unreadable) {
    bool missing = false;
    auto bytes = readFile(path, &missing, readLimit);
    // `leave` matters only for a file that couldn't be read at all; one that was read but doesn't
    // decode is still copied below.
    if (!bytes && (missing || unreadable == Unreadable::leave)) return {};
    Workspace empty;
    auto aside = unreadableCopyPath(path, "workspace");
    std::optional<std::string> problem;
    if (!bytes) {
        empty.unread_ = Unread{unreadableReason(path), std::nullopt, std::nullopt};
        // There are no bytes to copy, so the file itself is moved. A damaged file was read whole,
        // so its bytes are copied instead and the original stays where it is, free to be replaced
        // by a later save.
        problem = moveAside(path, aside);
    } else {
        try {
            return decodeLine<Workspace>(*bytes, fileCoding);
        } catch (const std::exception&) {
        }
        empty.unread_ = Unread{"its contents are damaged", std::nullopt, std::nullopt};
        // An earlier copy of the same contents is used again, so loading one damaged file many
        // times doesn't pile up copies.
        if (auto earlier = findUnreadableCopy(path, "workspace", *bytes)) {
            empty.unread_->keptAs = *earlier;
            return empty;
        }
        problem = keepCopy(aside, *bytes);
    }
    if (problem) {
        empty.unread_->keepProblem = "couldn't keep it as " + aside.string() + ": " + *problem;
        empty.loadProblem_ = "The workspace file " + path.string() + " could not be read (" + empty.unread_->reason +
                             ") and could not be kept as " + aside.string() + " (" + *problem +
                             "); it is left as it is.";
        // This makes save refuse the path, since the file there may be the only copy of the
        // person's data.
        empty.keptUnreadable_ = path;
    } else {
        empty.unread_->keptAs = aside;
    }
    return empty;
}

void Workspace::save(const std::filesystem::path& path) const {
    // Whatever is at the path now, even a file that can't be looked at, is not replaced.
    std::error_code error;
    // load sets loadProblem_ together with keptUnreadable_, so there is a message to throw. Other
    // paths can still be saved to, and so can this one once nothing is there.
    if (keptUnreadable_ && *keptUnreadable_ == path &&
        std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found)
        throw std::runtime_error(*loadProblem_);
    makePrivateFolder(path.parent_path());
    // Mode 0600 lets only the owner read the chats.
    writeFileAtomically(path, fileText(), 0600);
}

std::string Workspace::fileText() const { return encode(*this, fileCoding).pretty(true); }

JSONValue Codec<Workspace>::encode(const Workspace& workspace, const CodingStyle& style) {
    return ObjectWriter(style).set("projects", workspace.projects).set("chats", workspace.chats).take();
}

Workspace Codec<Workspace>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    Workspace workspace;
    // Both keys are the ones encode writes; load treats an exception from here as damaged
    // contents.
    workspace.projects = r.get<std::vector<Project>>("projects");
    workspace.chats = r.get<std::vector<Chat>>("chats");
    return workspace;
}

}  // namespace lumbra
