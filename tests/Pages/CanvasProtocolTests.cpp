/*
 * Fixes the JSON messages that pass between the program and a canvas page. Commands go out: each
 * becomes a PluginMessage and then one JSON text with a bridge number, a type and a payload.
 * Events come in: a PluginMessage is parsed first, and its type and payload then select and fill
 * an event, or yield nothing. The message tests cover the envelope in both directions, while the
 * command and event tests cover the payloads. Both sides of the bridge depend on these exact names
 * and fallbacks.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Pages/CanvasCommand.h"
#include "Pages/CanvasEvent.h"
#include "common/SurrogateEscapes.h"

namespace lumbra {
namespace {

using Command = CanvasCommand;
using Event = CanvasEvent;

// The text has to be a JSON object, since the result is dereferenced unchecked. Returning by value
// copies the object before the parsed temporary goes away.
JSONValue::Object object(std::string_view text) { return *JSONValue::parse(text).value().object(); }

std::string wire(const Command& command) { return command.message().json().value(); }

// Starts from a finished PluginMessage, so these tests skip the envelope checks and see only how
// the type and payload are read.
std::optional<Event> event(std::string_view type, std::string_view payload = "{}") {
    return Event::from(PluginMessage(std::string(type), object(payload)));
}

TEST(PluginMessage, WireForm) {
    EXPECT_EQ(PluginMessage::handlerName, "corvane");
    PluginMessage message("theme", object(R"({"b":{"z":1,"a":[true,null,"x/y\\/"]},"a":1.5})"));
    const std::string text = message.json().value();
    // Keys come out sorted at every depth, whatever order they were given in, which makes the text
    // comparable. A slash is written as \/ and a backslash as \\, so x/y\/ becomes x\/y\\\/.
    EXPECT_EQ(text, R"({"bridge":1,"payload":{"a":1.5,"b":{"a":[true,null,"x\/y\\\/"],"z":1}},"type":"theme"})");
    EXPECT_EQ(PluginMessage::parse(text), message);
    EXPECT_EQ(PluginMessage("ready").json(), R"({"bridge":1,"payload":{},"type":"ready"})");
    // JSON has no form for NaN, so the whole message yields nothing rather than a damaged text.
    EXPECT_FALSE(PluginMessage("x", {{"n", std::nan("")}}).json());

    // The bridge must be a number equal to 1: 1.0 passes, while true, "1" and 2 are refused, as is
    // a missing one. The type must be text. The payload is treated more gently: when it is absent,
    // a list or a text it reads as empty and the message stays. Unknown keys are ignored.
    const std::vector<std::pair<std::string, std::optional<PluginMessage>>> cases = {
        {R"({"bridge":1.0,"type":"ready","payload":{"request":"r1"},"extra":2})", PluginMessage("ready", {{"request", "r1"}})},
        {R"({"bridge":1,"type":"a"})", PluginMessage("a")},
        {R"({"bridge":1,"type":"a","payload":[1]})", PluginMessage("a")},
        {R"({"bridge":1,"type":"a","payload":"x"})", PluginMessage("a")},
        {R"({"bridge":1,"type":"a","payload":{"u":"\/"}})", PluginMessage("a", {{"u", "/"}})},
        {R"({"bridge":true,"type":"a"})", std::nullopt},
        {R"({"bridge":"1","type":"a"})", std::nullopt},
        {R"({"bridge":2,"type":"a"})", std::nullopt},
        {R"({"type":"a"})", std::nullopt},
        {R"({"bridge":1,"type":3})", std::nullopt},
        {R"({"bridge":1})", std::nullopt},
        {R"([{"bridge":1,"type":"a"}])", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(PluginMessage::parse(text), expected) << text;
}

// A page writes its messages with JSON.stringify, which puts a lone surrogate (a text cut
// inside an emoji) as an escape: it reads as U+FFFD, the rest of the message as it stands.
TEST(PluginMessage, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    for (const auto& c : test::surrogateCases()) {
        for (std::size_t i = 0; i < c.escaped.size(); ++i) {
            // The escaped form is pasted in as raw JSON, and the expected text stands at the same
            // index of the other list. The "at" value after it shows that reading goes on past the
            // bad escape.
            auto text = R"({"bridge":1,"type":"edit","payload":{"text":")" + c.escaped[i] + R"(","at":2}})";
            EXPECT_EQ(PluginMessage::parse(text), PluginMessage("edit", {{"text", c.read[i]}, {"at", 2}})) << c.what;
        }
    }
}

TEST(CanvasCommand, WritesEveryCommand) {
    using Ink = CanvasAnnotate::Ink;
    // Some payloads are derived from the command. A board's name is its file without the
    // extension, and "R2 Home.html" gives revision 2 where "notes.html" gives 0. Cover turns
    // negative sizes round: x 10 with width -4 becomes x 6 with width 4, and y 8 with height -6
    // becomes y 2 with height 6. A missing zoom or tool is written as null rather than left out,
    // and the ids of MarkSent keep their order.
    const std::vector<std::pair<Command, std::string>> cases = {
        {{Command::Theme{true}}, R"({"bridge":1,"payload":{"scheme":"dark"},"type":"theme"})"},
        {{Command::Theme{false}}, R"({"bridge":1,"payload":{"scheme":"light"},"type":"theme"})"},
        {{Command::Host{true}}, R"({"bridge":1,"payload":{"annotate":true},"type":"host"})"},
        {{Command::Render{"lumbra-canvas://x/b/", {{"R2 Home.html", 1280, 800, 5}, {"notes.html", 10, 20, 0}}, std::nullopt}},
         R"({"bridge":1,"payload":{"base":"lumbra-canvas:\/\/x\/b\/","boards":[)"
         R"({"file":"R2 Home.html","height":800,"modified":5,"name":"R2 Home","revision":2,"width":1280},)"
         R"({"file":"notes.html","height":20,"modified":0,"name":"notes","revision":0,"width":10}],"zoom":null},)"
         R"("type":"canvas.render"})"},
        {{Command::Render{"b/", {}, 0.5}}, R"({"bridge":1,"payload":{"base":"b\/","boards":[],"zoom":0.5},"type":"canvas.render"})"},
        {{Command::SetZoom{}}, R"({"bridge":1,"payload":{"zoom":null},"type":"canvas.setZoom"})"},
        {{Command::SetZoom{2}}, R"({"bridge":1,"payload":{"zoom":2},"type":"canvas.setZoom"})"},
        {{Command::Focus{"a.html"}}, R"({"bridge":1,"payload":{"file":"a.html"},"type":"canvas.focus"})"},
        {{Command::Cover{{{10, 5, -4, 3}, {1, 8, 2, -6}}}},
         R"({"bridge":1,"payload":{"rects":[{"height":3,"width":4,"x":6,"y":5},{"height":6,"width":2,"x":1,"y":2}]},)"
         R"("type":"canvas.cover"})"},
        {{Command::SetTool{std::nullopt, Ink::blue}}, R"({"bridge":1,"payload":{"ink":"blue","tool":null},"type":"annotate.setTool"})"},
        {{Command::SetTool{CanvasAnnotate::Tool::comment, Ink::red}},
         R"({"bridge":1,"payload":{"ink":"red","tool":"comment"},"type":"annotate.setTool"})"},
        {{Command::AddNote{Ink::yellow}}, R"({"bridge":1,"payload":{"ink":"yellow"},"type":"annotate.addNote"})"},
        {{Command::Remove{"m1"}}, R"({"bridge":1,"payload":{"id":"m1"},"type":"annotate.remove"})"},
        {{Command::MarkSent{{"b", "a"}}}, R"({"bridge":1,"payload":{"ids":["b","a"]},"type":"annotate.markSent"})"},
        {{Command::Frame{"r3", "a.html"}}, R"({"bridge":1,"payload":{"file":"a.html","request":"r3"},"type":"annotate.frame"})"},
        {{Command::Comments{{{"t1", "a.html", 1.5, 2, "AB", 3, true, false, "Hi"}}, true}},
         R"({"bridge":1,"payload":{"shown":true,"threads":[{"active":false,"count":3,"file":"a.html","id":"t1",)"
         R"("initials":"AB","title":"Hi","unread":true,"x":1.5,"y":2}]},"type":"comments.render"})"},
        {{Command::RevealComment{"t1"}}, R"({"bridge":1,"payload":{"id":"t1"},"type":"comments.reveal"})"},
        {{Command::Undo{}}, R"({"bridge":1,"payload":{},"type":"annotate.undo"})"},
        {{Command::Clear{}}, R"({"bridge":1,"payload":{},"type":"annotate.clear"})"},
        {{Command::Restore{}}, R"({"bridge":1,"payload":{},"type":"annotate.restore"})"},
    };
    // The whole text is compared, so a renamed, added or reordered key fails here.
    for (const auto& [command, expected] : cases) EXPECT_EQ(wire(command), expected);
}

TEST(CanvasEvent, ReadsEvents) {
    EXPECT_EQ(event("ready", R"({"plugin":"canvas","version":"2"})"), (Event{Event::Ready{"canvas", "2"}}));
    // A version that isn't text reads as empty and the event survives. The plugin name is not
    // optional in this way, as the dropped events below show.
    EXPECT_EQ(event("ready", R"({"plugin":"canvas","version":2})"), (Event{Event::Ready{"canvas", ""}}));
    EXPECT_EQ(event("canvas.shown", R"({"zoom":0.25})"), (Event{Event::Shown{0.25}}));
    EXPECT_EQ(event("canvas.zoomed", R"({"zoom":2})"), (Event{Event::Zoomed{2}}));
    EXPECT_EQ(event("canvas.fitted", R"({"zoom":1})"), (Event{Event::Fitted{1}}));
    // The page's word for the hand tool is "select".
    EXPECT_EQ(event("annotate.tool", R"({"tool":"select"})"), (Event{Event::Tool{CanvasAnnotate::Tool::hand}}));
    EXPECT_EQ(event("annotate.tool", R"({"tool":"pen"})"), (Event{Event::Tool{CanvasAnnotate::Tool::pen}}));
    EXPECT_EQ(event("annotate.framed", R"({"request":"r1","rect":{"x":1,"y":2,"width":3,"height":4}})"),
              (Event{Event::Framed{"r1", CanvasRect{1, 2, 3, 4}}}));
    // Without its height the rectangle is unusable, but the event is still delivered with the
    // request's id, so the answer can be matched to its request.
    EXPECT_EQ(event("annotate.framed", R"({"request":"r1","rect":{"x":1,"y":2,"width":3}})"),
              (Event{Event::Framed{"r1", std::nullopt}}));
    EXPECT_EQ(event("comments.open", R"({"id":"t"})"), (Event{Event::OpenComment{"t"}}));
    // The revision is cut to a whole number, 3.9 to 3, while the position keeps its fraction and
    // its sign.
    EXPECT_EQ(event("canvas.revisionMenu", R"({"revision":3.9,"x":-1,"y":2.5})"),
              (Event{Event::RevisionMenu{3, {-1, 2.5}}}));
    EXPECT_EQ(event("escape"), (Event{Event::Escape{}}));
    // Missing marks, or marks that aren't a list, read as no marks at all; the event itself is not
    // dropped.
    EXPECT_EQ(event("annotate.marks"), (Event{Event::Marks{}}));
    EXPECT_EQ(event("annotate.marks", R"({"marks":"x"})"), (Event{Event::Marks{}}));
    auto marked = event("annotate.marks", R"({"marks":[{"id":"a","kind":"ink","file":"f.html"}]})");
    // Has to stop the test on failure, because the next line dereferences both the event and its
    // marks.
    ASSERT_TRUE(marked && marked->as<Event::Marks>());
    EXPECT_EQ(marked->as<Event::Marks>()->marks.at(0).file, "f.html");
}

TEST(CanvasEvent, DropsMalformedEvents) {
    // Each payload lacks a value the event can't do without, or has it in the wrong type: true is
    // not a number here, and 1e300 does not fit a revision. A framed event needs its request,
    // though it can do without its rectangle. The last two fail by type: names are case-sensitive,
    // so "Escape" is unknown, and "canvas.render" is a command, which is not read as an event.
    const std::vector<std::pair<std::string, std::string>> dropped = {
        {"ready", R"({"version":"1"})"},
        {"canvas.zoomed", R"({"zoom":"2"})"},
        {"canvas.zoomed", R"({"zoom":true})"},
        {"canvas.shown", "{}"},
        {"canvas.fitted", R"({"zoom":null})"},
        {"annotate.tool", R"({"tool":"eraser"})"},
        {"annotate.tool", R"({"tool":1})"},
        {"annotate.framed", R"({"rect":{"x":1,"y":2,"width":3,"height":4}})"},
        {"comments.open", R"({"id":4})"},
        {"canvas.revisionMenu", R"({"revision":1e300,"x":1,"y":2})"},
        {"canvas.revisionMenu", R"({"revision":1,"x":1})"},
        {"canvas.revisionMenu", R"({"revision":true,"x":1,"y":2})"},
        {"Escape", "{}"},
        {"canvas.render", "{}"},
    };
    // The payload is printed as well, since several cases share a type.
    for (const auto& [type, payload] : dropped) EXPECT_FALSE(event(type, payload)) << type << " " << payload;
}

}  // namespace
}  // namespace lumbra
