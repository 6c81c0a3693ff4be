/*
 * Cuts UTF-8 text at the character boundaries that ICU's root-locale rules give. A Walk aims the
 * thread's one iterator at a text, the functions step it from boundary to boundary, and its
 * destructor closes the UText. Walks on a thread share that iterator, so a second must not start
 * while another is still stepping. The views handed back point into the caller's text and last
 * only as long as it does.
 */
#include "Support/Graphemes.h"

#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace lumbra::Graphemes {

namespace {

// Making a break iterator loads ICU's rules; one per thread is kept and re-aimed.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A throw here leaves the thread's iterator unset, so the next call on the thread tries to
        // make it again.
        if (U_FAILURE(status) || !made) throw std::runtime_error("ICU has no character break rules");
        return made;
    }();
    return *iterator;
}

// The thread's character iterator aimed at `text` for the span of one walk.
class Walk {
public:
    explicit Walk(std::string_view text) : iterator_(characterIterator()) {
        UErrorCode status = U_ZERO_ERROR;
        // The UText reads the caller's bytes in place, so they must outlive the walk.
        utext_ = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU could not open the text");
        iterator_.setText(utext_, status);
        if (U_FAILURE(status)) {
            // A constructor that throws never gets its destructor run, so the UText is closed
            // here.
            utext_close(utext_);
            throw std::runtime_error("ICU could not read the text");
        }
    }
    ~Walk() { utext_close(utext_); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    // Break offsets over a UTF-8 UText are byte offsets into the text.
    icu::BreakIterator* operator->() { return &iterator_; }

private:
    icu::BreakIterator& iterator_;
    UText* utext_ = nullptr;
};

}  // namespace

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    Walk walk(text);
    std::int32_t start = walk->first();
    // Each boundary ends one piece and starts the next: an "e" with a two-byte combining accent,
    // then "a", gives offsets 0, 3 and 4, so pieces of 3 and 1 bytes.
    for (std::int32_t end = walk->next(); end != icu::BreakIterator::DONE; start = end, end = walk->next())
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    return out;
}

std::size_t count(std::string_view text) {
    if (text.empty()) return 0;
    Walk walk(text);
    std::size_t n = 0;
    for (walk->first(); walk->next() != icu::BreakIterator::DONE;) ++n;
    return n;
}

std::string_view prefix(std::string_view text, std::size_t n) {
    if (text.empty()) return text;
    Walk walk(text);
    // With `n` at 0 this offset stays 0 and the result is empty. DONE is negative, so the loop
    // returns before it could reach the cast below.
    std::int32_t end = walk->first();
    for (std::size_t i = 0; i < n; ++i)
        if ((end = walk->next()) == icu::BreakIterator::DONE) return text;
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view suffix(std::string_view text, std::size_t n) {
    if (text.empty()) return text;
    Walk walk(text);
    // Starts at the text's size, so an `n` of 0 gives the empty view at the end.
    std::int32_t start = walk->last();
    for (std::size_t i = 0; i < n; ++i)
        if ((start = walk->previous()) == icu::BreakIterator::DONE) return text;
    return text.substr(static_cast<std::size_t>(start));
}

std::string capitalizedFirst(std::string_view text) {
    auto characters = split(text);
    if (characters.empty()) return {};
    std::string_view first = characters.front();
    // The full mapping can change the length, so the result is built apart: "ßa" gives "SS", then
    // the original from byte 2 on, "SSa".
    auto upper = icu::UnicodeString::fromUTF8(icu::StringPiece(first.data(), static_cast<std::int32_t>(first.size())));
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    out.append(text.substr(first.size()));
    return out;
}

}  // namespace lumbra::Graphemes
