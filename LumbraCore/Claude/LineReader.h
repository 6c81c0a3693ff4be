#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lumbra {

// Cuts the bytes of a pipe into lines. Safe to feed from any thread; `onLine` runs on
// the feeding thread, after the lock is released, once per non-empty line.
//
// A line longer than `maxLine` bytes is never held whole: its bytes are dropped as they
// come, up to its line feed, and `onOverlong` is told once (also on the feeding thread).
// The room a long line needed is given back once it has gone.
class LineReader {
public:
    using LineHandler = std::function<void(std::string line)>;
    static constexpr std::size_t defaultMaxLine = std::size_t{64} << 20;

    explicit LineReader(LineHandler onLine, std::size_t maxLine = defaultMaxLine, std::function<void()> onOverlong = {})
        : onLine_(std::move(onLine)), onOverlong_(std::move(onOverlong)), maxLine_(maxLine) {}

    // Appends a chunk; an empty chunk means end of file and delivers an unfinished
    // last line. Each byte is scanned for a line feed once, however long the line.
    void feed(std::string_view chunk);

    // The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
    static std::string decode(std::string_view bytes);

private:
    std::mutex lock_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of `buffer_` known to hold no line feed
    bool dropping_ = false;    // inside an over-long line, up to its line feed
    LineHandler onLine_;
    std::function<void()> onOverlong_;
    std::size_t maxLine_;
};

}  // namespace lumbra
