/*
 * Turns messages from the canvas page into typed events. The message type selects a reader from a
 * table, and that reader checks the payload and builds the event. An unknown type or a missing
 * required member gives no event, while a few optional members fall back to an empty value
 * instead. To accept a new message, add an entry to the table and a case to the event's variant.
 */
#include "Pages/CanvasEvent.h"

#include <functional>
#include <map>

namespace lumbra {

namespace {

using Payload = JSONValue::Object;

const JSONValue& member(const Payload& payload, std::string_view key) {
    // Static because a reference to it is returned; a local value would be gone by the time the
    // caller read it.
    static const JSONValue missing;
    auto found = payload.find(key);
    return found == payload.end() ? missing : found->second;
}

std::optional<double> number(const Payload& payload, std::string_view key) { return member(payload, key).number(); }

const std::string* text(const Payload& payload, std::string_view key) { return member(payload, key).stringIf(); }

// Serves the three zoom messages, which differ only in the event they build. A zoom that is
// missing or not a number gives no event.
template <typename Case>
std::optional<CanvasEvent> zoomEvent(const Payload& payload) {
    auto zoom = number(payload, "zoom");
    if (!zoom) return std::nullopt;
    return CanvasEvent{Case{*zoom}};
}

std::optional<CanvasRect> rect(const JSONValue& value) {
    auto x = value["x"].number(), y = value["y"].number();
    auto width = value["width"].number(), height = value["height"].number();
    // All four numbers are needed; a partial rectangle counts as none rather than being filled
    // with zeros.
    if (!x || !y || !width || !height) return std::nullopt;
    return CanvasRect{*x, *y, *width, *height};
}

using Reader = std::function<std::optional<CanvasEvent>(const Payload&)>;

const std::map<std::string, Reader, std::less<>>& readers() {
    // Built on the first call and shared afterwards.
    static const std::map<std::string, Reader, std::less<>> table = {
        {"ready",
         [](const Payload& p) -> std::optional<CanvasEvent> {
             const std::string* plugin = text(p, "plugin");
             if (!plugin) return std::nullopt;
             const std::string* version = text(p, "version");
             return CanvasEvent{CanvasEvent::Ready{*plugin, version ? *version : ""}};
         }},
        {"canvas.shown", zoomEvent<CanvasEvent::Shown>},
        {"canvas.zoomed", zoomEvent<CanvasEvent::Zoomed>},
        {"canvas.fitted", zoomEvent<CanvasEvent::Fitted>},
        {"annotate.marks",
         [](const Payload& p) -> std::optional<CanvasEvent> {
             auto found = p.find("marks");
             // A missing list still makes an event, with no marks in it, so this message is never
             // dropped.
             return CanvasEvent{CanvasEvent::Marks{CanvasAnnotate::marks(found == p.end() ? nullptr : &found->second)}};
         }},
        {"annotate.tool",
         [](const Payload& p) -> std::optional<CanvasEvent> {
             const std::string* name = text(p, "tool");
             auto tool = name ? CanvasAnnotate::tool(*name) : std::nullopt;
             if (!tool) return std::nullopt;
             return CanvasEvent{CanvasEvent::Tool{*tool}};
         }},
        {"annotate.framed",
         [](const Payload& p) -> std::optional<CanvasEvent> {
             const std::string* request = text(p, "request");
             if (!request) return std::nullopt;
             // Only the request id is required. A bad or missing rectangle still yields the event,
             // so the asker learns that the page gave no frame.
             return CanvasEvent{CanvasEvent::Framed{*request, rect(member(p, "rect"))}};
         }},
        {"comments.open",
         [](const Payload& p) -> std::optional<CanvasEvent> {
             const std::string* id = text(p, "id");
             if (!id) return std::nullopt;
             return CanvasEvent{CanvasEvent::OpenComment{*id}};
         }},
        {"canvas.revisionMenu",
         [](const Payload& p) -> std::optional<CanvasEvent> {
             // integer() refuses what is not finite or lies outside 64 bits.
             auto revision = member(p, "revision").integer();
             auto x = number(p, "x"), y = number(p, "y");
             if (!revision || !x || !y) return std::nullopt;
             return CanvasEvent{CanvasEvent::RevisionMenu{*revision, {*x, *y}}};
         }},
        {"escape", [](const Payload&) -> std::optional<CanvasEvent> { return CanvasEvent{CanvasEvent::Escape{}}; }},
    };
    return table;
}

}  // namespace

std::optional<CanvasEvent> CanvasEvent::from(const PluginMessage& message) {
    auto reader = readers().find(message.type);
    // A type without a table entry is ignored quietly, not treated as an error.
    if (reader == readers().end()) return std::nullopt;
    return reader->second(message.payload);
}

}  // namespace lumbra
