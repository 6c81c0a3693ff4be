#include "Claude/LineReader.h"

#include <glib.h>

#include <vector>

namespace lumbra {

std::string LineReader::decode(std::string_view bytes) {
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

void LineReader::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    {
        std::lock_guard guard(lock_);
        buffer_.append(chunk);
        std::size_t start = 0;
        for (std::size_t end; (end = buffer_.find('\n', scanned_)) != std::string::npos; scanned_ = start) {
            if (end > start) lines.push_back(decode(std::string_view(buffer_).substr(start, end - start)));
            start = end + 1;
        }
        // One erase per chunk, not per line: many short lines stay linear.
        buffer_.erase(0, start);
        scanned_ = buffer_.size();
        if (chunk.empty() && !buffer_.empty()) {
            lines.push_back(decode(buffer_));
            buffer_.clear();
            scanned_ = 0;
        }
    }
    for (auto& line : lines)
        if (!line.empty()) onLine_(std::move(line));
}

}  // namespace lumbra
