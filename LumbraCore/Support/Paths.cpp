#include "Support/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <glib.h>

namespace lumbra {

std::string standardizedPath(std::string_view path) {
    bool absolute = !path.empty() && path.front() == '/';
    bool trailing = path.size() > 1 && path.back() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (trailing && !parts.empty()) out += '/';
    return out;
}

std::string canonicalPath(const std::string& path) {
    if (path.empty()) return path;
    std::string current = path;
    std::vector<std::string> removed;  // last component first
    while (!current.empty() && current != "/") {
        std::unique_ptr<char, decltype(&std::free)> resolved(realpath(current.c_str(), nullptr), &std::free);
        if (resolved) {
            std::string out = resolved.get();
            for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
                if (out.empty() || out.back() != '/') out += '/';
                out += *it;
            }
            return out;
        }
        while (current.size() > 1 && current.back() == '/') current.pop_back();
        auto slash = current.rfind('/');
        if (slash == std::string::npos) {
            removed.push_back(current);
            current.clear();
        } else {
            removed.push_back(current.substr(slash + 1));
            current = slash == 0 ? "/" : current.substr(0, slash);
        }
    }
    return path;
}

bool isInside(std::string_view path, std::string_view folder) {
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> readFile(const std::filesystem::path& path, bool* missing) {
    gchar* bytes = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (missing) *missing = false;
    if (!g_file_get_contents(path.c_str(), &bytes, &length, &error)) {
        if (missing) *missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        g_error_free(error);
        return std::nullopt;
    }
    std::string out(bytes, length);
    g_free(bytes);
    return out;
}

void makePrivateFolder(const std::filesystem::path& folder) {
    if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        throw std::runtime_error("Could not create " + folder.string() + ": " + std::strerror(errno));
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    GError* error = nullptr;
    if (!g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, static_cast<int>(mode), &error)) {
        std::string message = error ? error->message : "Could not write " + path.string();
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
}

}  // namespace lumbra
