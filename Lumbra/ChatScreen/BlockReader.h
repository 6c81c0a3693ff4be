#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ChatScreen/MarkdownBlocks.h"

namespace lumbra {

// Cuts a text that grows at its end into the blocks of `MarkdownBlocks::blocks`, taking
// each line once: what is added costs its own length, however long the text already is.
// A block is a range of the text, as a paragraph's lines and a code block's lines stand
// in it together.
class BlockReader {
public:
    struct Range {
        MarkdownBlocks::Block::Kind kind = MarkdownBlocks::Block::Kind::text;
        std::size_t begin = 0, end = 0;  // bytes of `text()`
        friend bool operator==(const Range&, const Range&) = default;
    };

    // Adds `more` at the end of the text.
    void append(std::string_view more);
    const std::string& text() const { return text_; }
    std::string_view textOf(const Range& range) const {
        return std::string_view(text_).substr(range.begin, range.end - range.begin);
    }

    // The blocks that whole lines have closed: they stay as they are whatever follows.
    const std::vector<Range>& closed() const { return closed_; }
    // The blocks after them, as the text stands now: the open paragraph or code block,
    // taken with the unfinished last line and closed by the end of the text.
    std::vector<Range> rest() const;

private:
    std::string text_;
    std::size_t lineStart_ = 0;  // where the unfinished last line starts
    std::vector<Range> closed_;
    std::optional<Range> paragraph_;  // its lines, untrimmed
    std::optional<Range> code_;       // its lines so far

    void takeLine(std::size_t begin, std::size_t end);
    // Closes the open paragraph into `blocks` when it holds more than white space.
    void flushParagraph(std::optional<Range>& paragraph, std::vector<Range>& blocks) const;
};

}  // namespace lumbra
