#include "Chat/Workspace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "Support/Paths.h"

namespace lumbra {

namespace {

template <typename T, typename Key>
std::vector<T> newestFirst(std::vector<T> items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) > key(b); });
    return items;
}

template <typename T, typename Same>
void store(std::vector<T>& list, const T& item, Same same) {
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
    std::erase_if(chats, [&](const Chat& c) { return c.projectID == projectID; });
}

std::filesystem::path Workspace::defaultURL() {
    // Read the environment each time (GLib caches its answer for the process).
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data = std::filesystem::path(home && home[0] ? home : g_get_home_dir()) / ".local/share";
    }
    return data / "Lumbra" / "workspace.json";
}

Workspace Workspace::load(const std::filesystem::path& path) {
    auto bytes = readFile(path, nullptr, readLimit);
    if (!bytes) return {};
    try {
        return decodeLine<Workspace>(*bytes, fileCoding);
    } catch (const std::exception&) {
    }
    auto aside = unreadableCopyPath(path, "workspace");
    Workspace empty;
    if (hasUnreadableCopy(path, "workspace", *bytes)) return empty;
    if (auto problem = keepCopy(aside, *bytes)) {
        empty.loadProblem_ = "The workspace file " + path.string() + " could not be read and could not be copied to " +
                             aside.string() + " (" + *problem + "); it is left as it is.";
        empty.keptUnreadable_ = path;
    }
    return empty;
}

void Workspace::save(const std::filesystem::path& path) const {
    if (keptUnreadable_ && *keptUnreadable_ == path && std::filesystem::exists(path))
        throw std::runtime_error(*loadProblem_);
    makePrivateFolder(path.parent_path());
    writeFileAtomically(path, fileText(), 0600);
}

std::string Workspace::fileText() const { return encode(*this, fileCoding).pretty(true); }

JSONValue Codec<Workspace>::encode(const Workspace& workspace, const CodingStyle& style) {
    return ObjectWriter(style).set("projects", workspace.projects).set("chats", workspace.chats).take();
}

Workspace Codec<Workspace>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    Workspace workspace;
    workspace.projects = r.get<std::vector<Project>>("projects");
    workspace.chats = r.get<std::vector<Chat>>("chats");
    return workspace;
}

}  // namespace lumbra
