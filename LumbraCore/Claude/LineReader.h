#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lumbra {

// Cuts the bytes of a pipe into lines. Safe to feed from any thread; `onLine` runs on
// the feeding thread, after the lock is released, once per non-empty line.
class LineReader {
public:
    using LineHandler = std::function<void(std::string line)>;
    explicit LineReader(LineHandler onLine) : onLine_(std::move(onLine)) {}

    // Appends a chunk; an empty chunk means end of file and delivers an unfinished
    // last line. Each byte is scanned for a line feed once, however long the line.
    void feed(std::string_view chunk);

    // The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
    static std::string decode(std::string_view bytes);

private:
    std::mutex lock_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of `buffer_` known to hold no line feed
    LineHandler onLine_;
};

}  // namespace lumbra
