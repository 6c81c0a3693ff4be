#include "Support/Characters.h"

#include <memory>
#include <stdexcept>
#include <mutex>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace lumbra::characters {

namespace {

// Making a break iterator loads ICU's rules; one per thread is kept and re-aimed.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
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
        utext_ = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU could not open the text");
        iterator_.setText(utext_, status);
        if (U_FAILURE(status)) {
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
    std::int32_t end = walk->first();
    for (std::size_t i = 0; i < n; ++i)
        if ((end = walk->next()) == icu::BreakIterator::DONE) return text;
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view suffix(std::string_view text, std::size_t n) {
    if (text.empty()) return text;
    Walk walk(text);
    std::int32_t start = walk->last();
    for (std::size_t i = 0; i < n; ++i)
        if ((start = walk->previous()) == icu::BreakIterator::DONE) return text;
    return text.substr(static_cast<std::size_t>(start));
}

std::string capitalizedFirst(std::string_view text) {
    auto characters = split(text);
    if (characters.empty()) return {};
    std::string_view first = characters.front();
    auto upper = icu::UnicodeString::fromUTF8(icu::StringPiece(first.data(), static_cast<std::int32_t>(first.size())));
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    out.append(text.substr(first.size()));
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
        if (i > start) out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

bool isUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t at = 0; at < length;) {
        UChar32 code;
        U8_NEXT(bytes, at, length, code);
        if (code < 0) return false;
    }
    return true;
}

std::uint32_t firstCodePoint(std::string_view character) {
    if (character.empty()) return 0xFFFD;
    int32_t index = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), index, static_cast<int32_t>(character.size()), c);
    return c < 0 ? 0xFFFD : static_cast<std::uint32_t>(c);
}

namespace {
// A character trims when all its code points do: a space carrying a combining mark is
// visible, while a CR LF pair is white space.
template <typename Test>
std::string_view trim(std::string_view text, Test isTrimmed) {
    if (text.empty()) return text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto trims = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t index = from; index < to;) {
            UChar32 c;
            U8_NEXT(bytes, index, to, c);
            if (c < 0 || !isTrimmed(c)) return false;
        }
        return true;
    };
    // A character trims only when all its code points do, so text whose first and last
    // code points stay has nothing to trim, and no character needs to be found.
    UChar32 first, last;
    std::int32_t front = 0, back = length;
    U8_NEXT(bytes, front, length, first);
    U8_PREV(bytes, 0, back, last);
    if ((first < 0 || !isTrimmed(first)) && (last < 0 || !isTrimmed(last))) return text;
    // Only the ends are walked: a long text costs no more than a short one.
    Walk walk(text);
    std::int32_t begin = walk->first();
    for (std::int32_t next = walk->next(); next != icu::BreakIterator::DONE && trims(begin, next);
         begin = next, next = walk->next()) {
    }
    std::int32_t end = walk->last();
    if (begin >= end) return {};
    for (std::int32_t previous = walk->previous(); previous != icu::BreakIterator::DONE && previous >= begin &&
                                                   trims(previous, end);
         end = previous, previous = walk->previous()) {
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}
}  // namespace

std::string_view trimSpaces(std::string_view text) {
    return trim(text, [](UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::string_view trimWhitespace(std::string_view text) {
    return trim(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

namespace {
std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}
icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}
}  // namespace

std::string lowercased(std::string_view text) { return toUTF8(fromUTF8(text).toLower(icu::Locale::getRoot())); }
std::string uppercased(std::string_view text) { return toUTF8(fromUTF8(text).toUpper(icu::Locale::getRoot())); }

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    // Lower case in the person's locale (a Turkish dotted I stays apart), then folded, so
    // that case pairs without a plain lower-case mapping meet too.
    const auto& locale = icu::Locale::getDefault();
    auto folded = [&](std::string_view piece) {
        auto string = fromUTF8(piece);
        string.toLower(locale);
        string.foldCase();
        return string;
    };
    return folded(text).indexOf(folded(part)) >= 0;
}

std::vector<std::string> words(std::string_view text, const std::function<bool(std::uint32_t)>& isWordCodePoint) {
    std::vector<std::string> out;
    std::string current;
    for (auto character : split(text)) {
        if (isWordCodePoint(firstCodePoint(character))) {
            current += character;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool finderLess(std::string_view a, std::string_view b) {
    // One collator for the process; ICU collators are not safe for concurrent use.
    static std::mutex lock;
    static std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale's collation orders by code point; fall back to the root order.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    if (!collator) return a < b;
    std::lock_guard guard(lock);
    UErrorCode status = U_ZERO_ERROR;
    auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a < b;
    // Names equal to the collator still get a fixed order.
    return order == UCOL_LESS || (order == UCOL_EQUAL && a < b);
}

}  // namespace lumbra::characters
