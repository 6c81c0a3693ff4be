/*
 * Collects chunks until a line feed turns up and hands on what came before it. Complete lines are
 * gathered under the lock and handed over after it, so a handler may call `feed` itself; an
 * over-long line leaves only a count behind.
 */
#include "Claude/LineReader.h"

#include <glib.h>

#include <vector>

namespace lumbra {

namespace {

// Room above this is given back once the buffer holds little.
constexpr std::size_t keptRoom = std::size_t{256} << 10;

}  // namespace

std::string LineReader::decode(std::string_view bytes) {
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
    // A NUL byte counts as invalid too and is replaced, so `valid` has no NUL before its end and
    // the copy below loses nothing.
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

void LineReader::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    int overlong = 0;
    {
        std::lock_guard guard(lock_);
        const bool end = chunk.empty();
        if (dropping_) {
            auto lineFeed = chunk.find('\n');
            chunk = lineFeed == std::string_view::npos ? std::string_view() : chunk.substr(lineFeed + 1);
            dropping_ = lineFeed == std::string_view::npos && !end;
        }
        buffer_.append(chunk);
        std::size_t start = 0;
        // The search starts at `scanned_`: after "ab", the chunk "c\nd" is searched from 2, the
        // line feed is found at 3, "abc" is taken and "d" stays.
        for (std::size_t lineEnd; (lineEnd = buffer_.find('\n', scanned_)) != std::string::npos; scanned_ = start) {
            if (lineEnd - start > maxLine_)
                ++overlong;
            else if (lineEnd > start)
                lines.push_back(decode(std::string_view(buffer_).substr(start, lineEnd - start)));
            start = lineEnd + 1;
        }
        // One erase per chunk, not per line: many short lines stay linear.
        buffer_.erase(0, start);
        scanned_ = buffer_.size();
        if (buffer_.size() > maxLine_) {
            // Its end may be far away: drop it now rather than hold it.
            ++overlong;
            // At end of file no line feed will come, so the next chunk starts afresh.
            dropping_ = !end;
            buffer_.clear();
            scanned_ = 0;
        }
        if (end && !buffer_.empty()) {
            lines.push_back(decode(buffer_));
            buffer_.clear();
            scanned_ = 0;
        }
        if (buffer_.capacity() > keptRoom && buffer_.size() < buffer_.capacity() / 4) buffer_.shrink_to_fit();
    }
    for (; overlong > 0 && onOverlong_; --overlong) onOverlong_();
    for (auto& line : lines)
        if (!line.empty()) onLine_(std::move(line));
}

}  // namespace lumbra
