#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <glib.h>

namespace lumbra {

// A regular expression over UTF-8 text (GLib's PCRE2), compiled once. A pattern that
// doesn't compile, and text the matcher refuses (such as invalid UTF-8), find nothing.
class TextPattern {
public:
    // Byte ranges of the whole match (group 0) and of each group; an unset group is absent.
    struct Match {
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;

        std::size_t begin() const { return groups[0]->first; }
        std::size_t end() const { return groups[0]->second; }
        // The text of `group` in `text`, empty when the group took no part.
        std::string_view group(std::string_view text, std::size_t group) const;
    };

    explicit TextPattern(const char* pattern);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    // The leftmost match at or after byte `from`.
    std::optional<Match> find(std::string_view text, std::size_t from = 0) const;

private:
    GRegex* regex_ = nullptr;
};

}  // namespace lumbra
