/*
 * Pins the JSON text that chat values and browser commands and results have on a socket line, and
 * checks which odd lines are read and which are refused. The golden table drives each value both
 * ways: encodeLine must give the exact text, and decodeLine of that text must give an equal value.
 * The round trips rest on the types' equality, so the last test checks that it tells close values
 * apart. One shared chat and its hand-written line are spliced into larger lines, so the two must
 * change together.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Agent/BrowserCommand.h"
#include "Agent/BrowserResult.h"
#include "Chat/ChatLog.h"
#include "Chat/ChatStatus.h"
#include "Chat/ChatUpdate.h"

namespace lumbra {
namespace {

// The parse result is dereferenced with no check while globals are initialised, so the literal has
// to stay a valid UUID. It must also stay above chat, which copies it: globals in one file are
// initialised from top to bottom.
const UUID projectID = *UUID::parse("5E8A1C3B-7F2D-4B69-A0C4-D1E2F3A4B5C6");
// One date is whole and the other ends in .5, so the line shows both number forms: 787311000
// without a decimal point and 787311000.5.
const Chat chat{"9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e", projectID, "New chat", Date::sinceReference(787311000),
                Date::sinceReference(787311000.5), false};
// Keys stand in alphabetical order, not in the order of the initialiser above. The comparison is
// on exact text, so a new field has to be put in its sorted place.
const std::string chatLine =
    R"({"createdAt":787311000,"id":"9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e","projectID":"5E8A1C3B-7F2D-4B69-A0C4-D1E2F3A4B5C6","started":false,"title":"New chat","updatedAt":787311000.5})";

// The last member, the result, is left empty, so the expected lines for this tool have no "result"
// key at all.
ChatTool runningTool() { return {"t1", "Bash", JSONValue::object({{"command", "ls"}}), ChatTool::State::running, {}}; }
// The empty fourth member adds no key to the expected line, while the last one shows up as
// "toolUseID".
ClaudePermissionRequest request() { return {"r1", "Bash", JSONValue::object({{"command", "rm"}}), {}, "t1"}; }

// Each value's exact socket line, and that the line decodes back to an equal value.
struct Golden {
    std::string name;
    // Hiding the value's type behind std::function lets items, ops, logs and statuses share one
    // vector and one loop.
    std::function<std::string()> encoded;
    std::function<bool(const std::string&)> roundTrips;
    std::string expected;
};
// T is taken from the value and is also the type the line is decoded as. That is why cases wrap
// their payload, as in ChatItem{ChatItem::User{...}}: the bare payload would be another T, without
// the outer "user" key.
template <typename T>
Golden golden(std::string name, T value, std::string expected) {
    // Each closure holds its own copy of the value, so a case stays valid after the temporary or
    // local it was made from is gone.
    return {std::move(name), [value] { return encodeLine(value); },
            [value](const std::string& line) { return decodeLine<T>(line) == value; }, std::move(expected)};
}

TEST(ChatCoding, GoldenLines) {
    // The user op makes user-1 and brings the counter to 1; the delta adds no item and only sets
    // the streamed text to "He".
    ChatLog log;
    log.apply({ChatOp::User{"Hi"}});
    log.apply({ChatOp::Event{{ClaudeEvent::TextDelta{std::nullopt, 0, "He"}}}});
    // Streamed text that is present but empty differs from none: this log writes "streaming":"",
    // while a new log leaves the key out.
    ChatLog emptyStreaming(std::vector<ChatItem>{}, std::string(), 0);

    // An absent optional leaves out its key, but a null JSON input is still written, as
    // "input":null in "tool done". Payloads without a label go under "_0". In "result image" four
    // bytes make eight base64 characters, the last two of them padding.
    std::vector<Golden> cases = {
        golden("item user", ChatItem{ChatItem::User{"user-1", "Hi"}}, R"({"user":{"id":"user-1","text":"Hi"}})"),
        golden("item assistant", ChatItem{ChatItem::Assistant{"m-1-0", "Yo"}}, R"({"assistant":{"id":"m-1-0","text":"Yo"}})"),
        golden("item tool", ChatItem{ChatItem::Tool{runningTool()}},
               R"({"tool":{"_0":{"id":"t1","input":{"command":"ls"},"name":"Bash","state":{"running":{}}}}})"),
        golden("item permission", ChatItem{ChatItem::Permission{{request(), ChatPermission::State::denied}}},
               R"({"permission":{"_0":{"request":{"input":{"command":"rm"},"requestID":"r1","toolName":"Bash","toolUseID":"t1"},"state":{"denied":{}}}}})"),
        golden("item notice", ChatItem{ChatItem::Notice{"notice-2", "Oops", true}},
               R"({"notice":{"id":"notice-2","isError":true,"text":"Oops"}})"),
        golden("item notice of an unsaved plan", ChatItem{ChatItem::Notice{"notice-3", "Not saved.", true, "plan-1"}},
               R"({"notice":{"id":"notice-3","isError":true,"text":"Not saved.","unsavedPlan":"plan-1"}})"),
        golden("tool done", ChatTool{"t", "Read", nullptr, ChatTool::State::done, ""},
               R"({"id":"t","input":null,"name":"Read","result":"","state":{"done":{}}})"),
        golden("tool failed", ChatTool::State::failed, R"({"failed":{}})"),
        golden("permission pending", ChatPermission::State::pending, R"({"pending":{}})"),
        golden("permission allowed", ChatPermission::State::allowed, R"({"allowed":{}})"),
        golden("op user", ChatOp{ChatOp::User{"Hi"}}, R"({"user":{"_0":"Hi"}})"),
        golden("op event", ChatOp{ChatOp::Event{{ClaudeEvent::PermissionWithdrawn{"r1"}}}},
               R"({"event":{"_0":{"permissionWithdrawn":{"requestID":"r1"}}}})"),
        golden("op answered", ChatOp{ChatOp::Answered{"r1", false}}, R"({"answered":{"allowed":false,"requestID":"r1"}})"),
        golden("op notice", ChatOp{ChatOp::Notice{"Stopped.", false}}, R"({"notice":{"_0":"Stopped.","isError":false}})"),
        golden("op notice of an unsaved plan", ChatOp{ChatOp::Notice{"Not saved.", true, "plan-1"}},
               R"({"notice":{"_0":"Not saved.","isError":true,"unsavedPlan":"plan-1"}})"),
        golden("op dropPending", ChatOp{ChatOp::DropPending{}}, R"({"dropPending":{}})"),
        golden("log", log, R"({"counter":1,"items":[{"user":{"id":"user-1","text":"Hi"}}],"streaming":"He"})"),
        golden("log new", ChatLog(), R"({"counter":0,"items":[]})"),
        golden("log empty streaming", emptyStreaming, R"({"counter":0,"items":[],"streaming":""})"),
        golden("chat", chat, chatLine),
        golden("state", ChatState{chat, true, false, {}},
               R"({"chat":)" + chatLine + R"(,"isWorking":true,"planMode":false})"),
        golden("state with error", ChatState{chat, false, true, "claude was not found"},
               R"({"chat":)" + chatLine + R"(,"isWorking":false,"planMode":true,"startError":"claude was not found"})"),
        golden("update op", ChatUpdate{ChatOp{ChatOp::DropPending{}}}, R"({"op":{"_0":{"dropPending":{}}}})"),
        golden("update state", ChatUpdate{ChatState{chat, false, false, {}}},
               R"({"state":{"_0":{"chat":)" + chatLine + R"(,"isWorking":false,"planMode":false}}})"),
        golden("status idle", ChatStatus(ChatStatus::idle), R"({"idle":{}})"),
        golden("status working", ChatStatus(ChatStatus::working), R"({"working":{}})"),
        golden("status asking", ChatStatus(ChatStatus::asking), R"({"asking":{}})"),
        golden("browser open", BrowserCommand{BrowserCommand::Open{"3000"}}, R"({"open":{"url":"3000"}})"),
        golden("browser screenshot", BrowserCommand{BrowserCommand::Screenshot{}}, R"({"screenshot":{}})"),
        golden("browser eval", BrowserCommand{BrowserCommand::Eval{"return document.title;"}},
               R"({"eval":{"script":"return document.title;"}})"),
        golden("browser close", BrowserCommand{BrowserCommand::Close{}}, R"({"close":{}})"),
        golden("result empty", BrowserResult{}, "{}"),
        golden("result error", BrowserResult{{}, {}, "Lumbra can't use its browser now."},
               R"({"error":"Lumbra can't use its browser now."})"),
        golden("result image", BrowserResult{"1x1", Bytes{0x89, 'P', 'N', 'G'}, {}}, R"({"image":"iVBORw==","text":"1x1"})"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.encoded(), c.expected);
        // Decodes the expected text, not what encodeLine just gave, so a wrong encoding can't hide
        // or cause a decoding failure.
        EXPECT_TRUE(c.roundTrips(c.expected));
    }
}

// The same chat is written with dates as ISO 8601 text in the file style and as numbers in the
// socket style.
TEST(ChatCoding, ChatDatesFollowTheCodingStyle) {
    Chat whole = chat;
    // With both dates on whole seconds, the round trip doesn't depend on how the file style treats
    // fractions.
    whole.updatedAt = Date::sinceReference(787311000);
    JSONValue inFile = encode(whole, fileCoding);
    EXPECT_EQ(*inFile["createdAt"].string(), Date::sinceReference(787311000).iso8601());
    EXPECT_EQ(decode<Chat>(inFile, fileCoding), whole);
    // The styles don't stand in for each other: a date given as text is refused where the socket
    // style expects a number.
    EXPECT_THROW(decode<Chat>(inFile, socketCoding), DecodingError);
}

TEST(ChatCoding, LenientReadings) {
    // Unknown keys are ignored; a null optional is absent; one case key among others decodes.
    EXPECT_EQ(decodeLine<ChatLog>(R"({"items":[],"counter":3,"streaming":null,"extra":1})"),
              ChatLog(std::vector<ChatItem>{}, std::nullopt, 3));
    // "bogus" names no case, so only "user" counts. Two known keys in one object are refused, as
    // "item two cases" below shows.
    EXPECT_EQ(decodeLine<ChatItem>(R"({"user":{"id":"u","text":"t","x":0},"bogus":{}})"),
              (ChatItem{ChatItem::User{"u", "t"}}));
    // The members inside "idle" are ignored, but its value still has to be an object: "status idle
    // true" below fails.
    EXPECT_EQ(decodeLine<ChatStatus>(R"({"idle":{"ignored":true},"other":1})"), ChatStatus::idle);
    EXPECT_EQ(decodeLine<ChatState>(R"({"chat":)" + chatLine + R"(,"isWorking":false,"planMode":false,"startError":null})"),
              (ChatState{chat, false, false, {}}));
    EXPECT_EQ(decodeLine<BrowserResult>(R"({"text":null,"image":null,"error":null})"), BrowserResult{});
}

TEST(ChatCoding, MalformedValuesFail) {
    struct Case {
        std::string name;
        std::function<void()> decodeIt;
        // When false, any DecodingError will do, since the fault lies in a payload and not in the
        // number of case keys.
        bool caseCount;  // fails with the exact case-count message
    };
    // The tag only carries the type to decode as; its value is not read. Taking it by value keeps
    // decltype(tag) a plain type, and decoding waits until the loop calls the closure.
    auto fails = [](auto tag, std::string text) {
        return [tag, text] { decodeLine<decltype(tag)>(text); };
    };
    // The count message is due when no known key or more than one is there: an unknown key such as
    // "message" counts as zero, as does {}. It also has to come through from inside, as in "log
    // bad item", where the item within the log holds two cases.
    std::vector<Case> cases = {
        {"item two cases", fails(ChatItem{}, R"({"user":{"id":"a","text":"b"},"notice":{"id":"a","text":"b","isError":true}})"), true},
        {"item no case", fails(ChatItem{}, R"({"message":{"id":"a","text":"b"}})"), true},
        {"item payload not an object", fails(ChatItem{}, R"({"user":"hi"})"), false},
        {"notice without isError", fails(ChatItem{}, R"({"notice":{"id":"a","text":"b"}})"), false},
        {"tool state unknown", fails(ChatTool{}, R"({"id":"t","name":"n","input":1,"state":{"paused":{}}})"), true},
        {"tool without input", fails(ChatTool{}, R"({"id":"t","name":"n","state":{"done":{}}})"), false},
        {"tool result a number", fails(ChatTool{}, R"({"id":"t","name":"n","input":1,"state":{"done":{}},"result":3})"), false},
        {"permission state true", fails(ChatPermission{}, R"({"request":{"requestID":"r","toolName":"t","input":1},"state":{"pending":true}})"), false},
        {"op empty object", fails(ChatOp{}, "{}"), true},
        {"op dropPending not an object", fails(ChatOp{}, R"({"dropPending":null})"), false},
        {"op user without _0", fails(ChatOp{}, R"({"user":{"text":"hi"}})"), false},
        {"op answered allowed as text", fails(ChatOp{}, R"({"answered":{"requestID":"r","allowed":"yes"}})"), false},
        {"op event malformed", fails(ChatOp{}, R"({"event":{"_0":{"textDelta":{"index":0}}}})"), false},
        {"log without counter", fails(ChatLog{}, R"({"items":[]})"), false},
        {"log fractional counter", fails(ChatLog{}, R"({"items":[],"counter":1.5})"), false},
        {"log bad item", fails(ChatLog{}, R"({"items":[{"user":{},"tool":{}}],"counter":0})"), true},
        {"log not an object", fails(ChatLog{}, "[]"), false},
        {"state without isWorking", fails(ChatState{}, R"({"chat":)" + chatLine + R"(,"planMode":false})"), false},
        {"chat bad project id", fails(ChatState{}, R"({"chat":{"id":"x","projectID":"nope","title":"t","createdAt":0,"updatedAt":0,"started":false},"isWorking":false,"planMode":false})"), false},
        {"update both cases", fails(ChatUpdate{}, R"({"op":{"_0":{"dropPending":{}}},"state":{"_0":{}}})"), true},
        {"update state without _0", fails(ChatUpdate{}, R"({"state":{}})"), false},
        {"status two cases", fails(ChatStatus{}, R"({"idle":{},"working":{}})"), true},
        {"status no members", fails(ChatStatus{}, "{}"), true},
        {"status idle true", fails(ChatStatus{}, R"({"idle":true})"), false},
        {"command two cases", fails(BrowserCommand{}, R"({"close":{},"screenshot":{}})"), true},
        {"command open without url", fails(BrowserCommand{}, R"({"open":{}})"), false},
        {"result bad base64", fails(BrowserResult{}, R"({"image":"iVBORw="})"), false},
        {"result text a number", fails(BrowserResult{}, R"({"text":4})"), false},
        {"not JSON", fails(ChatLog{}, "{"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only DecodingError is caught. Another exception leaves the loop and fails the test,
        // while a line that decodes adds a failure and the remaining cases still run.
        try {
            c.decodeIt();
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            if (c.caseCount) {
                EXPECT_STREQ(error.what(), invalidCaseCountMessage);
            }
        }
    }
}

TEST(ChatCoding, UpdateAndStateEquality) {
    ChatState a{chat, false, false, {}};
    ChatState b = a;
    // A millisecond is enough to make two states differ, so a state that changed only its time
    // isn't taken for the old one.
    b.chat.updatedAt = chat.updatedAt.adding(0.001);
    EXPECT_NE(a, b);
    b = a;
    // An empty error text is still an error that is present, so it differs from the absent one in
    // a.
    b.startError = "";
    EXPECT_NE(a, b);
    // Updates of different cases are unequal whatever they hold; the next line shows that equal
    // payloads of one case do match.
    EXPECT_NE(ChatUpdate{a}, ChatUpdate{ChatOp{ChatOp::DropPending{}}});
    EXPECT_EQ(ChatUpdate{ChatOp{ChatOp::User{"x"}}}, ChatUpdate{ChatOp{ChatOp::User{"x"}}});
}

}  // namespace
}  // namespace lumbra
