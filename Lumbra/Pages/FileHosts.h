#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumbra {

// The hosts of a page's file scheme and the folders each may read, each folder a path
// taken as it is written. The main loop gives and lets go of hosts while the scheme's
// workers read them, so every call takes the lock; none copies the whole map.
class FileHosts {
public:
    using Folders = std::vector<std::filesystem::path>;

    FileHosts() = default;
    FileHosts(std::initializer_list<std::pair<const std::string, Folders>> hosts) : hosts_(hosts) {}
    FileHosts(const FileHosts&) = delete;
    FileHosts& operator=(const FileHosts&) = delete;

    // Gives `host` `folders`, in place of any it had.
    void set(const std::string& host, Folders folders);
    // The folders of `host`; absent for a host never given or let go.
    std::optional<Folders> folders(std::string_view host) const;
    // Lets go of every host `kept` says no to.
    void keepOnly(const std::function<bool(const std::string& host)>& kept);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Folders, std::less<>> hosts_;
};

}  // namespace lumbra
