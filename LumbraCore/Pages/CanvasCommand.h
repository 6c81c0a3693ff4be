#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Chat/CanvasBoard.h"
#include "Pages/CanvasAnnotate.h"
#include "Pages/CanvasRect.h"
#include "Pages/CommentBubble.h"
#include "Pages/PluginMessage.h"

namespace lumbra {

// What native code tells the canvas page to do.
struct CanvasCommand {
    struct Theme {
        bool dark = false;
        // The design tokens' colours by name, sent when given (the app's own layers pick them).
        JSONValue::Object colors = {};
        friend bool operator==(const Theme&, const Theme&) = default;
    };
    struct Host {
        bool annotate = false;
        friend bool operator==(const Host&, const Host&) = default;
    };
    struct Render {
        std::string base;  // the address prefix the page loads each board file under
        std::vector<CanvasBoard> boards;
        std::optional<double> zoom;
        friend bool operator==(const Render&, const Render&) = default;
    };
    struct SetZoom {
        std::optional<double> zoom;  // absent: fit
        friend bool operator==(const SetZoom&, const SetZoom&) = default;
    };
    struct Focus {
        std::string file;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    struct Cover {
        std::vector<CanvasRect> rects;
        friend bool operator==(const Cover&, const Cover&) = default;
    };
    struct SetTool {
        std::optional<CanvasAnnotate::Tool> tool;
        CanvasAnnotate::Ink ink = CanvasAnnotate::Ink::red;
        friend bool operator==(const SetTool&, const SetTool&) = default;
    };
    struct AddNote {
        CanvasAnnotate::Ink ink = CanvasAnnotate::Ink::red;
        friend bool operator==(const AddNote&, const AddNote&) = default;
    };
    struct Remove {
        std::string id;
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    struct MarkSent {
        std::vector<std::string> ids;
        friend bool operator==(const MarkSent&, const MarkSent&) = default;
    };
    // Asks for a board's frame; the page answers with the same request id.
    struct Frame {
        std::string request;
        std::string file;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    struct Comments {
        std::vector<CommentBubble> bubbles;
        bool shown = false;
        friend bool operator==(const Comments&, const Comments&) = default;
    };
    struct RevealComment {
        std::string id;
        friend bool operator==(const RevealComment&, const RevealComment&) = default;
    };
    struct Undo {
        friend bool operator==(const Undo&, const Undo&) = default;
    };
    struct Clear {
        friend bool operator==(const Clear&, const Clear&) = default;
    };
    struct Restore {
        friend bool operator==(const Restore&, const Restore&) = default;
    };

    std::variant<Theme, Host, Render, SetZoom, Focus, Cover, SetTool, AddNote, Remove, MarkSent, Frame, Comments,
                 RevealComment, Undo, Clear, Restore>
        value;

    // The command as a bridge message; every member is written, absent ones as null.
    PluginMessage message() const;

    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value); }
    friend bool operator==(const CanvasCommand&, const CanvasCommand&) = default;
};

}  // namespace lumbra
