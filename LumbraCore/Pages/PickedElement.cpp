/*
 * Turns the picker script's JSON into a PickedElement and writes that element as the text block
 * for a chat message. Parsing is lenient: only a missing tag rejects the element, while other
 * absent or mistyped members become empty, zero or absent, and the writers leave most of those
 * out. Stage parsing already shapes surface and inherited styles into phrases, which Stage::line
 * later only joins. Page text stays raw in the parsed fields, so context has to clean each line
 * before it adds the closing tag. The development-host check stands apart and uses no element
 * state.
 */
#include "Pages/PickedElement.h"

#include <array>
#include <charconv>

#include "Pages/PageMembers.h"
#include "Support/Characters.h"

namespace lumbra {

namespace {

namespace members = pagemembers;

// A missing or mistyped member and one of blanks alone both come out empty, so the readers below
// need a single emptiness test.
std::string trimmed(const JSONValue& object, std::string_view key) {
    return std::string(characters::trimWhitespace(members::text(object, key)));
}

bool flag(const JSONValue& object, std::string_view key) { return object[key].boolean().value_or(false); }

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Font family names can arrive with their own CSS quotes: "Inter", sans-serif in the page's value
// becomes Inter, sans-serif in the phrase.
std::string removingQuotes(std::string text) {
    std::erase(text, '"');
    return text;
}

// Keeps an attribute value within its quotes and the tag within its ">": quotes become
// apostrophes and ">" becomes "›". Nothing else is escaped: the chat screen reads the
// name back as it stands.
std::string attributeValue(std::string_view text) {
    // Built anew because "›" takes several bytes in UTF-8, so the result can be longer than the
    // input.
    std::string clean;
    for (char character : text) {
        if (character == '"') clean += '\'';
        else if (character == '>') clean += "\u203A";
        else clean += character;
    }
    return clean;
}

// Gives up to three phrases in a fixed order: color, font, color-scheme. Color rgb(0, 0, 0), font
// "Inter", fontSize 16px and lineHeight 24px give "color rgb(0, 0, 0)" and "font Inter 16px /
// 24px".
std::vector<std::string> inheritedStyles(const JSONValue& inherited) {
    std::vector<std::string> result;
    if (std::string color = trimmed(inherited, "color"); !color.empty()) result.push_back("color " + color);
    std::vector<std::string> font;
    if (std::string family = removingQuotes(trimmed(inherited, "font")); !family.empty()) font.push_back(family);
    if (std::string size = trimmed(inherited, "fontSize"); !size.empty()) font.push_back(size);
    // Family or size alone is enough for the font phrase. A line height without either is dropped,
    // as it would have nothing to follow.
    if (!font.empty()) {
        std::string phrase = "font " + joined(font, " ");
        if (std::string height = trimmed(inherited, "lineHeight"); !height.empty() && height != "normal")
            phrase += " / " + height;
        result.push_back(std::move(phrase));
    }
    if (std::string scheme = trimmed(inherited, "colorScheme"); !scheme.empty() && scheme != "normal")
        result.push_back("color-scheme " + scheme);
    return result;
}

// A surface without a tag counts as none, because Stage::line puts the tag in its phrase
// unconditionally. Classes and look may be empty.
std::optional<PickedElement::Stage::Surface> readSurface(const JSONValue& value) {
    if (!value.object()) return std::nullopt;
    std::string tag = trimmed(value, "tag");
    if (tag.empty()) return std::nullopt;
    // Ties a member of the page's object to the label shown for it and to the value that is left
    // out as uninformative.
    struct Phrase {
        const char* key;
        const char* label;
        const char* none;  // the value that says nothing, or null
    };
    static constexpr std::array<Phrase, 6> phrases{{{"background", "background", "none"},
                                                    {"backgroundImage", "background-image", nullptr},
                                                    {"padding", "padding", "0px"},
                                                    {"radius", "radius", "0px"},
                                                    {"border", "border", nullptr},
                                                    {"shadow", "shadow", nullptr}}};
    std::vector<std::string> look;
    // Table order is the order of the phrases. With padding "0px" and radius "8px", only "radius
    // 8px" is kept. The match is exact, so a padding of "0px 4px" stays.
    for (const Phrase& phrase : phrases) {
        std::string text = trimmed(value, phrase.key);
        if (text.empty() || (phrase.none && text == phrase.none)) continue;
        look.push_back(std::string(phrase.label) + " " + text);
    }
    return PickedElement::Stage::Surface{std::move(tag), trimmed(value, "classes"), std::move(look)};
}

// The node's text decides whether there is a scroll at all; sizes that are missing or no number
// read as 0 and don't reject it.
std::optional<PickedElement::Stage::Scroll> readScroll(const JSONValue& value) {
    if (!value.object()) return std::nullopt;
    std::string node = trimmed(value, "node");
    if (node.empty()) return std::nullopt;
    return PickedElement::Stage::Scroll{std::move(node), members::integer(value, "box"),
                                        members::integer(value, "content")};
}

// A decimal integer with an optional sign, of any size that fits 64 bits.
std::optional<long long> decimal(std::string_view text) {
    // std::from_chars takes no leading plus, so the sign is removed here and applied after the
    // digits are read: "-12" reads 12 and returns -12.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        bool negative = text.front() == '-';
        text.remove_prefix(1);
        // A second sign is refused before the recursive call, which would otherwise strip it as
        // well and read "--5" as 5. A sign with nothing after it is refused too.
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
        auto value = decimal(text);
        if (!value) return std::nullopt;
        return negative ? -*value : *value;
    }
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check makes the whole text count: "10x" parses as 10 but stops before the "x", so it
    // is no number. Empty text fails with an error code.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Each part is read on its own, so a bad surface or scroll leaves the rest of the stage intact. An
// object with no known members still gives a Stage, whose line is empty.
std::optional<PickedElement::Stage> PickedElement::Stage::from(const JSONValue& value) {
    if (!value.object()) return std::nullopt;
    Stage stage;
    if (const JSONValue& inherited = value["inherited"]; inherited.object()) stage.inherited = inheritedStyles(inherited);
    stage.surface = readSurface(value["surface"]);
    stage.scrolls = readScroll(value["scrolls"]);
    stage.bare = flag(value, "bare");
    stage.page = flag(value, "page");
    stage.fillsViewport = flag(value, "fillsViewport");
    stage.theme = trimmed(value, "theme");
    return stage;
}

// Joins the known facts with "; ". A div surface with class card and one look phrase, plus theme
// dark, gives: sits on <div class="card">: background rgb(0, 0, 0); theme dark.
std::string PickedElement::Stage::line() const {
    std::vector<std::string> phrases;
    if (page) phrases.push_back("is the whole page");
    // An element with its own ground hides the surface phrase even when a surface was parsed, as
    // what lies behind it then doesn't show.
    if (bare) {
        phrases.push_back("paints its own ground");
    } else if (surface) {
        std::string phrase = "sits on <" + surface->tag;
        if (!surface->classes.empty()) phrase += " class=" + inQuotes(surface->classes);
        phrase += ">";
        if (!surface->look.empty()) phrase += ": " + joined(surface->look, ", ");
        phrases.push_back(std::move(phrase));
    }
    // Viewport and scrolling share one phrase when both hold: node "itself", box 400 and content
    // 1200 give "fills the viewport and scrolls inside: 400px of 1200px". Without a scroll, the
    // viewport phrase stands alone.
    if (scrolls) {
        std::string phrase = fillsViewport ? "fills the viewport and " : "";
        phrase += "scrolls " + (scrolls->node == "itself" ? std::string("inside") : "in " + scrolls->node);
        phrase += ": " + std::to_string(scrolls->box) + "px of " + std::to_string(scrolls->content) + "px";
        phrases.push_back(std::move(phrase));
    } else if (fillsViewport) {
        phrases.push_back("fills the viewport");
    }
    if (!inherited.empty()) phrases.push_back("inherits " + joined(inherited, ", "));
    if (!theme.empty()) phrases.push_back("theme " + theme);
    return joined(phrases, "; ");
}

// Only the tag is required. It is checked for being text, not for being non-empty, and copied
// untrimmed like the other texts here.
std::optional<PickedElement> PickedElement::from(const JSONValue& dom, const JSONValue* framework) {
    const std::string* tag = dom["tag"].stringIf();
    if (!dom.object() || !tag) return std::nullopt;
    PickedElement element;
    element.tag = *tag;
    using Text = std::string PickedElement::*;
    // Pairs of member pointer and key let one loop fill all plain text fields. A new field of this
    // kind needs only a new row; its default is the empty text.
    for (auto [field, key] : {std::pair<Text, const char*>{&PickedElement::selector, "selector"},
                              {&PickedElement::page, "page"},
                              {&PickedElement::text, "text"},
                              {&PickedElement::classes, "classes"},
                              {&PickedElement::html, "html"}})
        element.*field = members::text(dom, key);
    using Number = std::int64_t PickedElement::*;
    for (auto [field, key] : {std::pair<Number, const char*>{&PickedElement::viewWidth, "viewWidth"},
                              {&PickedElement::width, "width"},
                              {&PickedElement::height, "height"}})
        element.*field = members::integer(dom, key);
    // A list with a single non-text entry reads as empty, so attributes or styles can vanish as a
    // whole without rejecting the element.
    element.attributes = members::texts(dom, "attributes");
    element.styles = members::texts(dom, "styles");
    // These stay optional because context tests whether a board is present, not whether its text
    // is empty, to choose between board and page.
    element.board = members::optionalText(dom, "board");
    element.boardFile = members::optionalText(dom, "boardFile");
    element.stage = Stage::from(dom["stage"]);
    if (framework && framework->object()) {
        // Empty text becomes absent, so context never writes "()" after the component or a
        // "source:" line with nothing behind it.
        auto nonEmpty = [&](std::string_view key) -> std::optional<std::string> {
            std::string value = members::text(*framework, key);
            if (value.empty()) return std::nullopt;
            return value;
        };
        element.framework = nonEmpty("framework");
        element.components = members::texts(*framework, "components");
        element.source = nonEmpty("source");
    }
    return element;
}

// Takes the first that exists: own component, id, first class, bare tag. For a button with
// id="save" and classes "primary big" the result is "button#save"; without the id it is
// "button.primary".
std::string PickedElement::name() const {
    if (!components.empty()) return components.front();
    for (const std::string& attribute : attributes) {
        // Attributes hold name="value", so four characters lead and one quote trails: id="save"
        // has 9 characters, and 4 from position 4 are "save".
        if (attribute.starts_with("id=\"")) return tag + "#" + attribute.substr(4, attribute.size() - 5);
    }
    std::string_view rest = classes;
    // Empty pieces from leading or doubled spaces are passed over, so " card big" gives "card".
    // Only the space character separates classes here.
    while (!rest.empty()) {
        std::size_t end = rest.find(' ');
        std::string_view piece = rest.substr(0, end);
        if (!piece.empty()) return tag + "." + std::string(piece);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return tag;
}

// The order of lines is fixed, and optional facts add a line only when present. The opening tag
// and the selector line with the size are written in every case.
std::string PickedElement::context(const std::optional<std::string>& screenshot) const {
    std::vector<std::string> lines;
    // A board takes the place of both page and viewport in the opening tag, even when those were
    // reported.
    std::string place = board ? "board=" + inQuotes(attributeValue(*board))
                              : "page=" + inQuotes(attributeValue(page)) + " viewport=" +
                                    inQuotes(std::to_string(viewWidth) + "px");
    lines.push_back("<picked-element name=" + inQuotes(attributeValue(name())) + " " + place + ">");
    if (!components.empty()) {
        std::string line = "component: <" + components.front() + ">";
        if (components.size() > 1) {
            // At most three enclosing components are named: with five, the end index is 4, so
            // entries 1 to 3 are copied. With two, the end is 2 and only entry 1 is.
            std::vector<std::string> outer(components.begin() + 1,
                                           components.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(components.size(), 4)));
            line += " in " + joined(outer, " \u203A ");
        }
        if (framework) line += " (" + *framework + ")";
        lines.push_back(std::move(line));
    }
    if (source) lines.push_back("source: " + *source);
    lines.push_back("selector: " + selector + " \u00B7 " + std::to_string(width) + "\u00D7" + std::to_string(height));
    if (!text.empty()) lines.push_back("text: " + inQuotes(text));
    if (!attributes.empty()) lines.push_back("attributes: " + joined(attributes, " "));
    if (!styles.empty()) lines.push_back("style: " + joined(styles, "; "));
    if (stage) {
        // A stage can be present and still have nothing to say; the test avoids a bare "stage: "
        // line.
        if (std::string summary = stage->line(); !summary.empty()) lines.push_back("stage: " + summary);
    }
    if (!html.empty()) lines.push_back("html: " + html);
    if (screenshot) lines.push_back("screenshot: " + *screenshot);
    // Every line so far carries page text; none may end the block or add lines of its own.
    for (auto& line : lines) line = blockLine(line);
    // Added after the cleaning loop, because blockLine would break this tag up too and the block
    // would have no end.
    lines.push_back("</picked-element>");
    return joined(lines, "\n");
}

// Works on the text alone, with no name lookup. Exact names come first, then dotless names,
// suffixes, IPv4 ranges and IPv6 prefixes.
bool PickedElement::isDevelopmentHost(std::string_view host) {
    std::string name = characters::lowercased(host);
    if (name == "localhost" || name == "0.0.0.0" || name == "::1" || name == "::") return true;
    // A name with neither dot nor colon, such as "devbox", can only be a local one here. The colon
    // test keeps IPv6 addresses out of this rule.
    if (name.find_first_of(".:") == std::string::npos) return true;
    // Each suffix starts with its dot, so "app.test" matches and "app.mytest" doesn't.
    for (std::string_view suffix : {".localhost", ".test", ".local", ".internal", ".lan", ".home.arpa", ".localdomain"}) {
        if (name.ends_with(suffix)) return true;
    }
    std::vector<std::string_view> pieces;
    for (std::string_view rest = name; !rest.empty();) {
        std::size_t dot = rest.find('.');
        if (std::string_view piece = rest.substr(0, dot); !piece.empty()) pieces.push_back(piece);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (pieces.size() == 4) {
        std::array<std::optional<long long>, 4> numbers;
        for (std::size_t index = 0; index < 4; ++index) numbers[index] = decimal(pieces[index]);
        if (numbers[0] && numbers[1] && numbers[2] && numbers[3]) {
            long long a = *numbers[0], b = *numbers[1];
            return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
                   (a == 192 && b == 168);
        }
    }
    // The prefixes count only where a colon is present, so an ordinary domain such as
    // "fcexample.com" isn't taken for an IPv6 address.
    if (name.find(':') != std::string::npos)
        return name.starts_with("fc") || name.starts_with("fd") || name.starts_with("fe80");
    return false;
}

}  // namespace lumbra
