#include "ChatScreen/MarkdownBlocks.h"

#include <md4c.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include <glib.h>

#include "ChatScreen/BlockReader.h"
#include "ChatScreen/PangoText.h"
#include "Tokens/Typeface.h"
#include "Tokens/Typography.h"

namespace lumbra::MarkdownBlocks {

std::vector<Block> blocks(std::string_view text) {
    BlockReader reader;
    reader.append(text);
    std::vector<Block> out;
    auto add = [&](const BlockReader::Range& range) { out.push_back({range.kind, std::string(reader.textOf(range))}); };
    for (const auto& range : reader.closed()) add(range);
    for (const auto& range : reader.rest()) add(range);
    return out;
}

namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// One line of a paragraph: md4c sees only `content`, with block markers escaped; the
// indentation and trailing blanks it would drop are put back around it.
struct Line {
    std::string_view indent, content, trail;
};

Line splitLine(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size() && isSpaceOrTab(line[begin])) ++begin;
    std::size_t end = line.size();
    while (end > begin && isSpaceOrTab(line[end - 1])) --end;
    return {line.substr(0, begin), line.substr(begin, end - begin), line.substr(end)};
}

bool onlyOf(std::string_view text, char c, std::size_t least) {
    std::size_t count = 0;
    for (char x : text) {
        if (x == c)
            ++count;
        else if (!isSpaceOrTab(x))
            return false;
    }
    return count >= least;
}

// The content with a backslash before whatever would start a block at the beginning of
// a line (a heading, quote, list item, rule, setext underline, fence or link reference
// definition), and before a line-ending backslash that would make a hard break.
std::string escapeBlockMarkers(std::string_view content) {
    std::string out;
    auto followedByBlank = [&](std::size_t at) { return at >= content.size() || isSpaceOrTab(content[at]); };
    char first = content.empty() ? '\0' : content[0];
    bool escapeFirst = false;
    std::size_t escapeAt = 0;
    if (first == '>' || onlyOf(content, '=', 1) || onlyOf(content, '-', 1) || onlyOf(content, '_', 3) ||
        onlyOf(content, '*', 3)) {
        escapeFirst = true;
    } else if (first == '#') {
        std::size_t hashes = content.find_first_not_of('#');
        if (hashes == std::string_view::npos) hashes = content.size();
        escapeFirst = hashes <= 6 && followedByBlank(hashes);
    } else if (first == '-' || first == '+' || first == '*') {
        escapeFirst = followedByBlank(1);
    } else if (content.starts_with("```") || content.starts_with("~~~")) {
        escapeFirst = true;
    } else if (first == '[') {
        std::size_t close = content.find(']');
        escapeFirst = close != std::string_view::npos && close + 1 < content.size() && content[close + 1] == ':';
    } else if (first >= '0' && first <= '9') {
        std::size_t digits = content.find_first_not_of("0123456789");
        if (digits != std::string_view::npos && digits <= 9 && (content[digits] == '.' || content[digits] == ')') &&
            followedByBlank(digits + 1)) {
            escapeAt = digits;
        }
    }
    if (escapeFirst) out.push_back('\\');
    if (escapeAt > 0) {
        out.append(content.substr(0, escapeAt));
        out.push_back('\\');
        out.append(content.substr(escapeAt));
    } else {
        out.append(content);
    }
    std::size_t backslashes = 0;
    while (backslashes < out.size() && out[out.size() - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) out.push_back('\\');
    return out;
}

// The character an entity names: numeric references and the XML ones (plus nbsp);
// any other entity stays as typed.
std::string entity(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\u00a0"}};
    for (auto [name, character] : named)
        if (text == name) return std::string(character);
    if (text.size() < 4 || !text.starts_with("&#") || text.back() != ';') return std::string(text);
    std::string_view digits = text.substr(2, text.size() - 3);
    int base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    std::uint32_t code = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::string(text);
    if (code == 0 || !g_unichar_validate(code)) code = 0xFFFD;
    char buffer[8];
    return std::string(buffer, static_cast<std::size_t>(g_unichar_to_utf8(code, buffer)));
}

// Walks md4c's callbacks for one paragraph, writing the rendered text and its spans.
class ParagraphRenderer {
public:
    ParagraphRenderer(const std::vector<Line>& lines, Styled& out) : lines_(lines), out_(out) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) feed_.push_back('\n');
            starts_.push_back(feed_.size());
            feed_.append(escapeBlockMarkers(lines[i].content));
        }
    }

    bool render() {
        std::size_t textSize = out_.text.size();
        std::size_t spanCount = out_.spans.size();
        out_.text.append(lines_[0].indent);
        MD_PARSER parser{};
        parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOINDENTEDCODEBLOCKS;
        parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
        parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
        parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
            static_cast<ParagraphRenderer*>(self)->enter(type, detail);
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
            static_cast<ParagraphRenderer*>(self)->leave(type);
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            static_cast<ParagraphRenderer*>(self)->text(type, std::string_view(text, size));
            return 0;
        };
        if (md_parse(feed_.data(), static_cast<MD_SIZE>(feed_.size()), &parser, this) != 0 || !open_.empty()) {
            out_.text.resize(textSize);
            out_.spans.resize(spanCount);
            return false;
        }
        advanceTo(lines_.size() - 1);
        out_.text.append(lines_[line_].trail);
        return true;
    }

private:
    const std::vector<Line>& lines_;
    Styled& out_;
    std::string feed_;
    std::vector<std::size_t> starts_;  // where each line begins in `feed_`
    std::size_t line_ = 0;             // the line the rendered text has reached
    std::vector<std::size_t> open_;    // indices of the spans entered and not yet left

    static std::optional<Span::Style> styleOf(MD_SPANTYPE type) {
        switch (type) {
            case MD_SPAN_EM: return Span::Style::emphasis;
            case MD_SPAN_STRONG: return Span::Style::strong;
            case MD_SPAN_CODE: return Span::Style::code;
            case MD_SPAN_DEL: return Span::Style::strikethrough;
            case MD_SPAN_A: return Span::Style::link;
            default: return std::nullopt;  // an image shows its description as plain text
        }
    }

    static std::string attribute(const MD_ATTRIBUTE& attribute) {
        std::string out;
        for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
            std::string_view piece(attribute.text + attribute.substr_offsets[i],
                                   attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
            if (attribute.substr_types[i] == MD_TEXT_ENTITY)
                out.append(entity(piece));
            else if (attribute.substr_types[i] == MD_TEXT_NULLCHAR)
                out.append("\uFFFD");
            else
                out.append(piece);
        }
        return out;
    }

    void enter(MD_SPANTYPE type, void* detail) {
        auto style = styleOf(type);
        if (!style) return;
        Span span{*style, out_.text.size(), out_.text.size(), {}};
        if (type == MD_SPAN_A) {
            const auto* link = static_cast<const MD_SPAN_A_DETAIL*>(detail);
            span.url = attribute(link->href);
            // An e-mail autolink carries the bare address.
            if (span.url.find('@') != std::string::npos && span.url.find(':') == std::string::npos)
                span.url = "mailto:" + span.url;
        }
        open_.push_back(out_.spans.size());
        out_.spans.push_back(std::move(span));
    }

    void leave(MD_SPANTYPE type) {
        if (!styleOf(type) || open_.empty()) return;
        out_.spans[open_.back()].end = out_.text.size();
        open_.pop_back();
    }

    // Line breaks come from the source: when text from a later line arrives, the lines
    // passed are closed with their trailing blanks, a line feed and the next indentation.
    void advanceTo(std::size_t line) {
        for (; line_ < line; ++line_) {
            out_.text.append(lines_[line_].trail);
            out_.text.push_back('\n');
            out_.text.append(lines_[line_ + 1].indent);
        }
    }

    void text(MD_TEXTTYPE type, std::string_view text) {
        const char* begin = feed_.data();
        bool inFeed = text.data() >= begin && text.data() < begin + feed_.size();
        if (inFeed) {
            auto offset = static_cast<std::size_t>(text.data() - begin);
            advanceTo(static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1);
        }
        switch (type) {
            case MD_TEXT_NULLCHAR: out_.text.append("\uFFFD"); break;
            case MD_TEXT_ENTITY: out_.text.append(entity(text)); break;
            // Breaks are taken from the source lines instead; so is the blank that stands
            // for a line break inside a code span.
            case MD_TEXT_BR:
            case MD_TEXT_SOFTBR: break;
            case MD_TEXT_CODE:
                if (inFeed) out_.text.append(text);
                break;
            default: out_.text.append(text); break;
        }
    }
};

}  // namespace

Styled inlineText(std::string_view markdown) {
    std::string source = PangoText::valid(markdown);
    Styled out;
    std::vector<Line> paragraph;
    auto flush = [&] {
        if (paragraph.empty()) return;
        if (!ParagraphRenderer(paragraph, out).render()) {
            for (std::size_t i = 0; i < paragraph.size(); ++i) {
                if (i > 0) out.text.push_back('\n');
                out.text.append(paragraph[i].indent).append(paragraph[i].content).append(paragraph[i].trail);
            }
        }
        paragraph.clear();
    };
    auto lines = linesOf(source);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line line = splitLine(lines[i]);
        // Line feeds inside a paragraph are the renderer's; the others are written here.
        if (line.content.empty()) {
            flush();
            if (i > 0) out.text.push_back('\n');
            out.text.append(lines[i]);
        } else {
            if (paragraph.empty() && i > 0) out.text.push_back('\n');
            paragraph.push_back(line);
        }
    }
    flush();
    return out;
}

namespace {

// Code spans are set at the size the typography gives code beside body text, in
// whatever size the paragraph is.
std::string codeSize() {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", 100 * Typography::mono.size / Typography::body.size);
    return text;
}

// The mono face stands taller and reaches lower than the text face at the same size:
// its line box is drawn in a little, so a line with a code span is as tall as one
// without.
constexpr const char* codeLineHeight = "0.9";

}  // namespace

std::string markup(const Styled& styled, std::string_view codeFamily) {
    std::string out;
    std::vector<const Span*> open;
    std::size_t at = 0;
    auto emitTo = [&](std::size_t position) {
        if (position > at) out.append(PangoText::escaped(std::string_view(styled.text).substr(at, position - at)));
        at = std::max(at, position);
    };
    auto closeTag = [&](const Span& span) {
        switch (span.style) {
            case Span::Style::emphasis: out.append("</i>"); break;
            case Span::Style::strong: out.append("</b>"); break;
            case Span::Style::code: out.append("</span>"); break;
            case Span::Style::strikethrough: out.append("</s>"); break;
            case Span::Style::link: out.append("</a>"); break;
        }
    };
    auto closeUntil = [&](const Span* next) {
        while (!open.empty() && !(next && open.back()->begin <= next->begin && next->end <= open.back()->end)) {
            emitTo(open.back()->end);
            closeTag(*open.back());
            open.pop_back();
        }
    };
    for (const Span& span : styled.spans) {
        closeUntil(&span);
        emitTo(span.begin);
        switch (span.style) {
            case Span::Style::emphasis: out.append("<i>"); break;
            case Span::Style::strong: out.append("<b>"); break;
            case Span::Style::code:
                out.append("<span font_family=\"")
                    .append(PangoText::escaped(codeFamily))
                    .append("\" font_features=\"")
                    .append(typeface::monoFeatures)
                    .append("\" size=\"")
                    .append(codeSize())
                    .append("%\" line_height=\"")
                    .append(codeLineHeight)
                    .append("\">");
                break;
            case Span::Style::strikethrough: out.append("<s>"); break;
            case Span::Style::link: out.append("<a href=\"").append(PangoText::escaped(span.url)).append("\">"); break;
        }
        open.push_back(&span);
    }
    closeUntil(nullptr);
    emitTo(styled.text.size());
    return out;
}

}  // namespace lumbra::MarkdownBlocks
