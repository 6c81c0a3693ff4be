/*
 * Keeps a locked map from host to folders, replaced, read and pruned whole entries at a time.
 */
#include "Pages/FileHosts.h"

namespace lumbra {

void FileHosts::set(const std::string& host, Folders folders) {
    std::lock_guard lock(mutex_);
    hosts_.insert_or_assign(host, std::move(folders));
}

std::optional<FileHosts::Folders> FileHosts::folders(std::string_view host) const {
    std::lock_guard lock(mutex_);
    auto found = hosts_.find(host);
    if (found == hosts_.end()) return std::nullopt;
    // Copied under the lock, so the caller's list survives a later `set` or `keepOnly`.
    return found->second;
}

void FileHosts::keepOnly(const std::function<bool(const std::string& host)>& kept) {
    std::lock_guard lock(mutex_);
    // `kept` runs with the lock held, so calling back into this object would deadlock.
    std::erase_if(hosts_, [&](const auto& entry) { return !kept(entry.first); });
}

std::size_t FileHosts::size() const {
    std::lock_guard lock(mutex_);
    return hosts_.size();
}

}  // namespace lumbra
