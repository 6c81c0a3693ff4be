#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

// The app's light Markdown: a text cut into paragraphs and fenced code blocks, and the
// inline spans of one paragraph (emphasis, strong, code, strikethrough, links). Block
// syntax (headings, lists, quotes, tables) is never interpreted: it shows as typed.
namespace MarkdownBlocks {

struct Block {
    enum class Kind { text, code };
    Kind kind = Kind::text;
    std::string text;  // a text block is trimmed and never empty; a code block is its lines as they stand

    static Block paragraph(std::string text) { return {Kind::text, std::move(text)}; }
    static Block code(std::string text) { return {Kind::code, std::move(text)}; }
    friend bool operator==(const Block&, const Block&) = default;
};

// Paragraphs separated by blank lines; a line starting (after spaces and tabs) with
// three backticks opens or closes a code block, and an unclosed one runs to the end.
std::vector<Block> blocks(std::string_view text);

struct Span {
    enum class Style { emphasis, strong, code, strikethrough, link };
    Style style;
    std::size_t begin = 0, end = 0;  // byte range in the rendered text
    std::string url;  // links only
    friend bool operator==(const Span&, const Span&) = default;
};

// Text with its inline spans, outer spans before the spans inside them.
struct Styled {
    std::string text;
    std::vector<Span> spans;
    friend bool operator==(const Styled&, const Styled&) = default;
};

// The inline spans of `markdown`, white space (line breaks, indentation, runs of
// spaces) kept as it stands. Invalid UTF-8 is replaced; a text that can't be parsed
// comes back plain.
Styled inlineText(std::string_view markdown);

// Pango markup of styled text: every character escaped, spans as tags, code spans in
// `codeFamily` at the typography's code size, never making their line taller.
std::string markup(const Styled& styled, std::string_view codeFamily);

}  // namespace MarkdownBlocks

}  // namespace lumbra
