#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/JSONValue.h"

namespace lumbra {

// An element the person picked in the embedded browser, as the picker script
// describes it, plus what the framework script knows of the component that drew it.
struct PickedElement {
    // How the element sits in its page.
    struct Stage {
        // The nearest ancestor that paints the ground behind the element.
        struct Surface {
            std::string tag;
            std::string classes;
            std::vector<std::string> look;  // phrases such as "background rgb(0, 0, 0)"
            friend bool operator==(const Surface&, const Surface&) = default;
        };
        // The node that scrolls the element's content.
        struct Scroll {
            std::string node;  // "itself" when the element scrolls itself
            std::int64_t box = 0;
            std::int64_t content = 0;
            friend bool operator==(const Scroll&, const Scroll&) = default;
        };

        bool bare = false;
        std::optional<Surface> surface;
        std::vector<std::string> inherited;
        std::string theme;
        bool page = false;
        bool fillsViewport = false;
        std::optional<Scroll> scrolls;

        // Absent when `value` is no object.
        static std::optional<Stage> from(const JSONValue& value);
        // One-line summary; empty when nothing is known.
        std::string line() const;

        friend bool operator==(const Stage&, const Stage&) = default;
    };

    std::string tag;
    std::string selector;
    std::string page;
    std::int64_t viewWidth = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string text;
    std::vector<std::string> attributes;  // name="value"
    std::string classes;
    std::string html;
    std::vector<std::string> styles;
    std::optional<std::string> framework;
    std::vector<std::string> components;  // the element's own first, then outwards
    std::optional<std::string> source;
    std::optional<std::string> board;
    std::optional<std::string> boardFile;
    std::optional<Stage> stage;
    std::optional<std::string> origin;  // the page's address, set by the browser after parsing

    // Absent when `dom` is no object with a text "tag". A `framework` that is no
    // object is ignored.
    static std::optional<PickedElement> from(const JSONValue& dom, const JSONValue* framework = nullptr);

    // The short name for labels, file names and the block's name attribute.
    std::string name() const;
    // The "<picked-element …>" block the next chat message carries.
    std::string context(const std::optional<std::string>& screenshot = std::nullopt) const;

    // Whether `host` (no brackets) is this machine, a local name or a private address.
    static bool isDevelopmentHost(std::string_view host);

    friend bool operator==(const PickedElement&, const PickedElement&) = default;
};

}  // namespace lumbra
