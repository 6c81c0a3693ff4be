/*
 * Holds the canvas page's reports as one value that is exactly one of several small structs.
 * Events are made from bridge messages by from(), and code that receives one asks as() for the
 * case it handles. Equality compares both the case and its members.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Pages/CanvasAnnotate.h"
#include "Pages/CanvasRect.h"
#include "Pages/PluginMessage.h"

namespace lumbra {

// What the canvas page reports to native code.
struct CanvasEvent {
    struct Ready {
        std::string plugin;
        // Empty when the page sent no version; only the plugin name is required.
        std::string version;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct Shown {
        double zoom = 1;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    struct Zoomed {
        double zoom = 1;
        friend bool operator==(const Zoomed&, const Zoomed&) = default;
    };
    struct Fitted {
        double zoom = 1;
        friend bool operator==(const Fitted&, const Fitted&) = default;
    };
    struct Marks {
        // Can be empty, also when the message carried no usable list.
        std::vector<CanvasAnnotate::Mark> marks;
        friend bool operator==(const Marks&, const Marks&) = default;
    };
    struct Tool {
        CanvasAnnotate::Tool tool = CanvasAnnotate::Tool::hand;
        friend bool operator==(const Tool&, const Tool&) = default;
    };
    // The answer to a frame request: the board's frame, when the page knew it.
    struct Framed {
        std::string request;
        std::optional<CanvasRect> rect;
        friend bool operator==(const Framed&, const Framed&) = default;
    };
    struct OpenComment {
        std::string id;
        friend bool operator==(const OpenComment&, const OpenComment&) = default;
    };
    struct RevisionMenu {
        std::int64_t revision = 0;
        CanvasPoint point;
        friend bool operator==(const RevisionMenu&, const RevisionMenu&) = default;
    };
    struct Escape {
        friend bool operator==(const Escape&, const Escape&) = default;
    };

    // The first case is what a default-made event holds, so moving Ready from the front would
    // change that.
    std::variant<Ready, Shown, Zoomed, Fitted, Marks, Tool, Framed, OpenComment, RevisionMenu, Escape> value;

    // The event a page message carries; absent for other types and malformed payloads.
    static std::optional<CanvasEvent> from(const PluginMessage& message);

    // Null when the event holds another case. The pointer leads into this event, so it must not be
    // used after the event is gone or its value replaced.
    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }
    friend bool operator==(const CanvasEvent&, const CanvasEvent&) = default;
};

}  // namespace lumbra
