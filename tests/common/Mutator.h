#pragma once

// Random and mutated input for the fuzz-style tests: edits of the kinds that break JSON
// (and the texts inside it) in interesting places, pieces of the protocols among them.

#include <cstdint>
#include <random>
#include <string>

namespace lumbra::test {

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    std::string randomBytes() {
        std::string out(below(200), '\0');
        for (char& c : out) c = static_cast<char>(below(256));
        return out;
    }

    // A few edits of the kinds that break JSON in interesting places.
    std::string mutate(std::string text) {
        static const char* const pieces[] = {"{", "}", "[", "]", "\"", "\\", ":", ",", "null", "true", "1e999",
                                             "-0", "\\u", "\\ud800", "\xC3", "\xFF", "\x00", "\"type\":", "{\"type\":\"user\"}",
                                             "\"stream_event\"", "\"text_delta\"", "\"text\":\"a\",", "\"index\":2.5,", "\\u0074",
                                             "\"_0\":", "\"textDelta\"", "\"messageID\":null,", "\"chatID\":"};
        for (std::size_t edits = 1 + below(4); edits > 0; --edits) {
            std::size_t at = below(text.size() + 1);
            switch (below(6)) {
            case 0:
                if (!text.empty()) text[below(text.size())] = static_cast<char>(below(256));
                break;
            case 1: text.insert(at, pieces[below(std::size(pieces))]); break;
            case 2: text.erase(at, below(16)); break;
            case 3: text.insert(at, text.substr(below(text.size() + 1), below(64))); break;
            case 4: text.resize(at); break;  // cut short
            case 5: text.insert(at, std::string(below(600), "[{"[below(2)])); break;
            }
        }
        return text;
    }

private:
    std::mt19937_64 random_;
};

}  // namespace lumbra::test
