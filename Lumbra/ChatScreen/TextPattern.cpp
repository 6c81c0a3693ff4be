/*
 * Compiles a GLib regular expression once and reports its matches as byte ranges into the searched
 * text, which Match::group cuts out on request. A null regex_ stands for a pattern that failed to
 * compile.
 */
#include "ChatScreen/TextPattern.h"

namespace lumbra {

// A group can be unset or lie past the end of the list, since GLib's count stops after the last
// group that took part; both give an empty view.
std::string_view TextPattern::Match::group(std::string_view text, std::size_t group) const {
    if (group >= groups.size() || !groups[group]) return {};
    return text.substr(groups[group]->first, groups[group]->second - groups[group]->first);
}

TextPattern::TextPattern(const char* pattern) {
    regex_ = g_regex_new(pattern, G_REGEX_OPTIMIZE, GRegexMatchFlags(0), nullptr);
}

TextPattern::~TextPattern() {
    if (regex_) g_regex_unref(regex_);
}

std::optional<TextPattern::Match> TextPattern::find(std::string_view text, std::size_t from) const {
    if (!regex_ || from > text.size()) return std::nullopt;
    // An empty view may have no storage; GLib wants a pointer all the same.
    const char* data = text.empty() ? "" : text.data();
    GMatchInfo* info = nullptr;
    // Passing the whole text with an offset, not a substring, keeps positions relative to its
    // start and lets lookbehinds see what precedes `from`.
    bool found = g_regex_match_full(regex_, data, static_cast<gssize>(text.size()), static_cast<gint>(from),
                                    GRegexMatchFlags(0), &info, nullptr);
    std::optional<Match> out;
    if (found) {
        Match match;
        int count = g_match_info_get_match_count(info);
        for (int i = 0; i < count; ++i) {
            gint begin = -1, end = -1;
            if (g_match_info_fetch_pos(info, i, &begin, &end) && begin >= 0)
                match.groups.emplace_back(std::pair{std::size_t(begin), std::size_t(end)});
            else
                match.groups.emplace_back(std::nullopt);
        }
        if (!match.groups.empty() && match.groups[0]) out = std::move(match);
    }
    g_match_info_free(info);
    return out;
}

}  // namespace lumbra
