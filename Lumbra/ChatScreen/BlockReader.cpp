/*
 * Sorts lines into paragraphs and code blocks with a small state machine. `append` hands each
 * finished line to `takeLine`, which keeps at most one block open and moves it to `closed_` when a
 * blank line or a fence ends it. `rest` works out the remaining blocks without changing that
 * state, so it can be called between any two appends. Ranges are offsets, so they stay valid when
 * `text_` reallocates.
 */
#include "ChatScreen/BlockReader.h"

#include "Support/Characters.h"

namespace lumbra {

namespace {

using Kind = MarkdownBlocks::Block::Kind;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

bool isFence(std::string_view line) {
    while (!line.empty() && isSpaceOrTab(line.front())) line.remove_prefix(1);
    // Text after the backticks doesn't matter: "  ```cpp" opens a block, and inside one it closes
    // it.
    return line.starts_with("```");
}

bool isBlank(std::string_view line) {
    for (char c : line)
        if (!isSpaceOrTab(c)) return false;
    return true;
}

}  // namespace

void BlockReader::append(std::string_view more) {
    std::size_t from = text_.size();
    text_.append(more);
    // Earlier bytes hold no untaken line feed, so the search starts at the new ones. With "ab"
    // then "c\nd", the feed is at 3, the line taken is 0 to 3, and the next starts at 4.
    for (std::size_t end = text_.find('\n', from); end != std::string::npos; end = text_.find('\n', end + 1)) {
        takeLine(lineStart_, end);
        lineStart_ = end + 1;
    }
}

void BlockReader::takeLine(std::size_t begin, std::size_t end) {
    std::string_view line = std::string_view(text_).substr(begin, end - begin);
    if (isFence(line)) {
        if (code_) {
            closed_.push_back(*code_);
            code_.reset();
        } else {
            flushParagraph(paragraph_, closed_);
            // Its lines start after the fence line's line feed; none yet.
            code_ = Range{Kind::code, end + 1, end + 1};
        }
    } else if (code_) {
        code_->end = end;
    } else if (isBlank(line)) {
        flushParagraph(paragraph_, closed_);
    } else if (paragraph_) {
        paragraph_->end = end;
    } else {
        paragraph_ = Range{Kind::text, begin, end};
    }
}

void BlockReader::flushParagraph(std::optional<Range>& paragraph, std::vector<Range>& blocks) const {
    if (!paragraph) return;
    std::string_view lines = textOf(*paragraph);
    std::string_view trimmed = characters::trimWhitespace(lines);
    if (!trimmed.empty()) {
        // The trimmed view lies inside `lines`, so the pointer difference is the count of bytes
        // cut in front.
        std::size_t begin = paragraph->begin + std::size_t(trimmed.data() - lines.data());
        blocks.push_back(Range{Kind::text, begin, begin + trimmed.size()});
    }
    paragraph.reset();
}

std::vector<BlockReader::Range> BlockReader::rest() const {
    // The unfinished line is taken as a whole one would be, on copies of the open blocks.
    std::vector<Range> out;
    std::string_view line = std::string_view(text_).substr(lineStart_);
    auto paragraph = paragraph_;
    if (code_) {
        // A fence closes the block without its line; any other line belongs to it.
        out.push_back(isFence(line) ? *code_ : Range{Kind::code, code_->begin, text_.size()});
    } else if (isFence(line)) {
        flushParagraph(paragraph, out);
        // A fence still being typed already gives an empty code block at the text's end.
        out.push_back(Range{Kind::code, text_.size(), text_.size()});
    } else if (!isBlank(line)) {
        if (paragraph)
            paragraph->end = text_.size();
        else
            paragraph = Range{Kind::text, lineStart_, text_.size()};
    }
    flushParagraph(paragraph, out);
    return out;
}

}  // namespace lumbra
