/*
 * Turns each canvas command into the bridge message the page receives: a type name and a payload
 * of JSON values. A visitor picks the overload for the case the command holds, and small helpers
 * convert optional numbers, inks and lists on the way. The type names and payload keys are the
 * contract with the page's script, so a change here needs the same change there.
 */
#include "Pages/CanvasCommand.h"

namespace lumbra {

namespace {

JSONValue optionalNumber(const std::optional<double>& number) { return number ? JSONValue(*number) : JSONValue(); }

JSONValue ink(CanvasAnnotate::Ink ink) { return JSONValue(CanvasAnnotate::rawValue(ink)); }

// Keeps the order of the items. An empty vector gives an empty array, not null, so the page still
// receives a list.
template <typename Item, typename Convert>
JSONValue list(const std::vector<Item>& items, Convert convert) {
    JSONValue::Array result;
    result.reserve(items.size());
    for (const Item& item : items) result.push_back(convert(item));
    return result;
}

// Has one overload for each alternative of the command's variant. std::visit needs them all, so a
// new command without an overload here fails to compile.
struct Writer {
    PluginMessage operator()(const CanvasCommand::Theme& c) const {
        JSONValue::Object payload{{"scheme", c.dark ? "dark" : "light"}};
        // The one member that is left out rather than written as null or empty: without colours
        // the payload holds only the scheme.
        if (!c.colors.empty()) payload["colors"] = c.colors;
        return PluginMessage("theme", std::move(payload));
    }
    PluginMessage operator()(const CanvasCommand::Host& c) const {
        return PluginMessage("host", {{"annotate", c.annotate}});
    }
    PluginMessage operator()(const CanvasCommand::Render& c) const {
        return PluginMessage("canvas.render",
                             {{"base", c.base},
                              {"boards", list(c.boards, [](const CanvasBoard& board) { return board.bridgeValue(); })},
                              {"zoom", optionalNumber(c.zoom)}});
    }
    // An absent zoom means fit, and goes out as an explicit null under the same key.
    PluginMessage operator()(const CanvasCommand::SetZoom& c) const {
        return PluginMessage("canvas.setZoom", {{"zoom", optionalNumber(c.zoom)}});
    }
    PluginMessage operator()(const CanvasCommand::Focus& c) const {
        return PluginMessage("canvas.focus", {{"file", c.file}});
    }
    PluginMessage operator()(const CanvasCommand::Cover& c) const {
        return PluginMessage("canvas.cover", {{"rects", list(c.rects, [](const CanvasRect& given) {
                                                   // The four numbers are read from the standardized
                                                   // copy, not from the rectangle as given.
                                                   CanvasRect rect = given.standardized();
                                                   return JSONValue::object({{"x", rect.x},
                                                                             {"y", rect.y},
                                                                             {"width", rect.width},
                                                                             {"height", rect.height}});
                                               })}});
    }
    // No chosen tool is sent as null, while the ink is sent either way.
    PluginMessage operator()(const CanvasCommand::SetTool& c) const {
        JSONValue tool = c.tool ? JSONValue(CanvasAnnotate::rawValue(*c.tool)) : JSONValue();
        return PluginMessage("annotate.setTool", {{"tool", tool}, {"ink", ink(c.ink)}});
    }
    PluginMessage operator()(const CanvasCommand::AddNote& c) const {
        return PluginMessage("annotate.addNote", {{"ink", ink(c.ink)}});
    }
    PluginMessage operator()(const CanvasCommand::Remove& c) const {
        return PluginMessage("annotate.remove", {{"id", c.id}});
    }
    PluginMessage operator()(const CanvasCommand::MarkSent& c) const {
        return PluginMessage("annotate.markSent", {{"ids", list(c.ids, [](const std::string& id) { return JSONValue(id); })}});
    }
    // The page returns the request id in its "annotate.framed" message, which lets an answer be
    // matched to its question.
    PluginMessage operator()(const CanvasCommand::Frame& c) const {
        return PluginMessage("annotate.frame", {{"request", c.request}, {"file", c.file}});
    }
    // The bubbles travel under the key "threads", not under their member's name.
    PluginMessage operator()(const CanvasCommand::Comments& c) const {
        return PluginMessage("comments.render",
                             {{"threads", list(c.bubbles, [](const CommentBubble& bubble) { return bubble.bridgeValue(); })},
                              {"shown", c.shown}});
    }
    PluginMessage operator()(const CanvasCommand::RevealComment& c) const {
        return PluginMessage("comments.reveal", {{"id", c.id}});
    }
    // This command and the two below carry no data, so their messages are made from the type
    // alone.
    PluginMessage operator()(const CanvasCommand::Undo&) const { return PluginMessage("annotate.undo"); }
    PluginMessage operator()(const CanvasCommand::Clear&) const { return PluginMessage("annotate.clear"); }
    PluginMessage operator()(const CanvasCommand::Restore&) const { return PluginMessage("annotate.restore"); }
};

}  // namespace

PluginMessage CanvasCommand::message() const { return std::visit(Writer{}, value); }

}  // namespace lumbra
