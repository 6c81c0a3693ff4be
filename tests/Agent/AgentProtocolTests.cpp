/*
 * Pins the JSON lines that the agent and its clients exchange, and how strictly they are read.
 * Most tests are tables of a value beside its literal line: golden() hides the value's type behind
 * closures, and check() runs each pair through the tree encoder, the line encoder and the decoder.
 * Malformed lines go through outcome(), which turns a decoding failure into text that can be
 * compared. One test has no literals and instead holds two ways of writing a line to the same
 * bytes. A change to a key, a case name or an optional's form breaks these tests, and would break
 * peers that still speak the old form.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Remote/RemoteCommand.h"
#include "Remote/RemoteStatus.h"

using namespace lumbra;

namespace {

// A value against a protocol line: the value encodes to the line's JSON (key order
// aside) and the line decodes to the value.
struct Golden {
    std::string line;
    // Kept apart from encodedLine because a type may have two writers, one that builds a JSON tree
    // and one that writes text directly, and both have to match the line.
    std::function<JSONValue()> encoded;
    std::function<std::string()> encodedLine;
    std::function<bool()> decodesToValue;
};
template <typename T>
Golden golden(T value, std::string line) {
    // The closures own copies of the value and the line, since they run in check() long after
    // golden() has returned. T needs an operator== that compares its contents, or the decoding
    // half proves nothing.
    return {line, [value] { return encode(value); }, [value] { return encodeLine(value); },
            [value, line] { return decodeLine<T>(line) == value; }};
}
void check(const std::vector<Golden>& table) {
    for (const auto& g : table) {
        // Names the row in any failure below, as all rows share the same source lines.
        SCOPED_TRACE(g.line);
        auto expected = JSONValue::parse(g.line);
        // A literal that isn't valid JSON ends the whole table, not just its row, because ASSERT
        // returns from check().
        ASSERT_TRUE(expected);
        // Both sides are written by the same function, so the order of keys in the literal doesn't
        // matter, while a missing, extra or misspelt key does.
        EXPECT_EQ(g.encoded().line(), expected->line());
        // The socket line, written straight from the value where its codec can.
        EXPECT_EQ(g.encodedLine(), expected->compact(true));
        // Starts false so that a decoder that throws is reported as a failed row, and the loop
        // goes on to the next one.
        bool decodes = false;
        EXPECT_NO_THROW(decodes = g.decodesToValue());
        EXPECT_TRUE(decodes);
    }
}

// Whether the line decodes as T, or the failure's message.
template <typename T>
std::string outcome(const std::string& line) {
    // Only DecodingError becomes text. Another exception type passes through and fails the test,
    // so malformed input has to be reported as a DecodingError.
    try {
        decodeLine<T>(line);
        return "ok";
    } catch (const DecodingError& error) {
        return error.what();
    }
}

const std::string chatID = "c0b5e0d2-7e1a-4f6b-8c2d-3a9e5b7f1c4d";
// A UUID is written in upper case, while the chat's ID above is a plain string and keeps its lower
// case.
const UUID shopID = *UUID::parse("8D7A4E4C-2B1F-4C3A-9E0A-5F4C1B2A3D6E");

// The defaults leave a part absent, which is not the same as empty: result({}) has no text,
// result("") has an empty one.
BrowserResult result(std::optional<std::string> text, std::optional<Bytes> image = {},
                     std::optional<std::string> error = {}) {
    return {std::move(text), std::move(image), std::move(error)};
}

// These take any case struct and wrap it in the message type, so a table row names only the case
// it is about.
AgentRequest request(auto c) { return {std::move(c)}; }
AgentEvent event(auto c) { return {std::move(c)}; }

}  // namespace

TEST(AgentRequest, GoldenLines) {
    // Dates travel as seconds from the reference date: a whole number is written without a
    // fraction, as 786000000, and a quarter second is kept, as 787650000.25.
    Project shop{shopID, "shop", "/Users/me/shop", Date::sinceReference(786000000), Date::sinceReference(787650000.25)};
    Chat chat{chatID, shopID, "Sticky header", Date::sinceReference(787650000.25), Date::sinceReference(787650100.5), true};
    // The key names the case and its object holds the fields. A case without fields still writes
    // an empty object, an absent optional leaves its key out, and a payload without a name of its
    // own goes under "_0", as for remote. Bytes are written as padded Base64, so the 4 image bytes
    // become 8 characters, the last two of them padding.
    check({
        golden(request(AgentRequest::Open{shop, chat}),
               R"({"open":{"project":{"id":"8D7A4E4C-2B1F-4C3A-9E0A-5F4C1B2A3D6E","name":"shop","path":"/Users/me/shop","addedAt":786000000,"openedAt":787650000.25},"chat":{"id":"c0b5e0d2-7e1a-4f6b-8c2d-3a9e5b7f1c4d","projectID":"8D7A4E4C-2B1F-4C3A-9E0A-5F4C1B2A3D6E","title":"Sticky header","createdAt":787650000.25,"updatedAt":787650100.5,"started":true}}})"),
        golden(request(AgentRequest::Send{chatID, "Make the header sticky."}),
               R"({"send":{"chatID":"c0b5e0d2-7e1a-4f6b-8c2d-3a9e5b7f1c4d","text":"Make the header sticky."}})"),
        golden(request(AgentRequest::Answer{chatID, "req-7", ClaudePermissionDecision::deny("Not this file.", false)}),
               R"({"answer":{"chatID":"c0b5e0d2-7e1a-4f6b-8c2d-3a9e5b7f1c4d","requestID":"req-7","decision":{"deny":{"message":"Not this file.","interrupt":false}}}})"),
        golden(request(AgentRequest::Answer{chatID, "req-8", ClaudePermissionDecision::allow()}),
               R"({"answer":{"chatID":"c0b5e0d2-7e1a-4f6b-8c2d-3a9e5b7f1c4d","requestID":"req-8","decision":{"allow":{}}}})"),
        golden(request(AgentRequest::Stop{chatID}), R"({"stop":{"chatID":"c0b5e0d2-7e1a-4f6b-8c2d-3a9e5b7f1c4d"}})"),
        golden(request(AgentRequest::SetPlanMode{chatID, true}),
               R"({"setPlanMode":{"chatID":"c0b5e0d2-7e1a-4f6b-8c2d-3a9e5b7f1c4d","on":true}})"),
        golden(request(AgentRequest::Close{chatID}), R"({"close":{"chatID":"c0b5e0d2-7e1a-4f6b-8c2d-3a9e5b7f1c4d"}})"),
        golden(request(AgentRequest::Browser{"812-1", "/Users/me/shop", {BrowserCommand::Open{"3000"}}}),
               R"({"browser":{"id":"812-1","project":"/Users/me/shop","command":{"open":{"url":"3000"}}}})"),
        golden(request(AgentRequest::Browser{"812-2", "/Users/me/shop", {BrowserCommand::Screenshot{}}}),
               R"({"browser":{"id":"812-2","project":"/Users/me/shop","command":{"screenshot":{}}}})"),
        golden(request(AgentRequest::BrowserResult{"812-3", result("42")}),
               R"({"browserResult":{"id":"812-3","result":{"text":"42"}}})"),
        golden(request(AgentRequest::BrowserResult{"812-1", result({}, {}, "Lumbra can't use its browser now.")}),
               R"({"browserResult":{"id":"812-1","result":{"error":"Lumbra can't use its browser now."}}})"),
        golden(request(AgentRequest::BrowserResult{"812-4", result("1x1", Bytes{0x89, 'P', 'N', 'G'})}),
               R"({"browserResult":{"id":"812-4","result":{"text":"1x1","image":"iVBORw=="}}})"),
        golden(request(AgentRequest::Workspace{}), R"({"workspace":{}})"),
        golden(request(AgentRequest::ReadFile{"f-1", "/Users/me/shop/.lumbra/plans/header.md"}),
               R"({"readFile":{"id":"f-1","path":"/Users/me/shop/.lumbra/plans/header.md"}})"),
        golden(request(AgentRequest::Library{}), R"({"library":{}})"),
        golden(request(AgentRequest::WritePlan{"/Users/me/shop/.lumbra/plans/header.md", "Make the header sticky."}),
               R"({"writePlan":{"path":"/Users/me/shop/.lumbra/plans/header.md","text":"Make the header sticky."}})"),
        golden(request(AgentRequest::Remote{{RemoteCommand::Status{}}}), R"({"remote":{"_0":{"status":{}}}})"),
        golden(request(AgentRequest::Remote{{RemoteCommand::Unpair{"A1"}}}), R"({"remote":{"_0":{"unpair":{"phoneID":"A1"}}}})"),
    });
    // Slashes are read with or without their backslash.
    EXPECT_EQ(decodeLine<AgentRequest>(R"({"readFile":{"id":"f","path":"\/p\/.lumbra\/a.md"}})"),
              request(AgentRequest::ReadFile{"f", "/p/.lumbra/a.md"}));
}

TEST(AgentRequest, ReadingIsLenientAboutTheUnknownAndStrictAboutTheNeeded) {
    const std::string caseCount = invalidCaseCountMessage;
    // A failure is given by its exact message only where the number of cases is wrong; elsewhere
    // the wording is free to change.
    struct Case {
        const char* line;
        std::string expected;  // "ok", the exact message, or "" for any failure
    };
    // The rows fix three rules. There must be exactly one known case key, matched with its
    // capitals: {} and "Send" have none, stop with close has two. Unknown keys beside or inside a
    // case are ignored, so a newer peer can add fields. A needed field must be present with its
    // own type, so null is no string and 1 is no boolean. The count applies inside a nested
    // command too, as the row with an empty "_0" shows.
    for (const auto& c : std::vector<Case>{
             {R"({"workspace":{}})", "ok"},
             {R"({"workspace":{"x":1}})", "ok"},
             {R"({"workspace":null})", ""},
             {R"({"workspace":true})", ""},
             {R"({"workspace":[]})", ""},
             {R"({"send":{"chatID":"a","text":"b"},"extra":1})", "ok"},
             {R"({})", caseCount},
             {R"({"Send":{"chatID":"a","text":"b"}})", caseCount},
             {R"({"stop":{"chatID":"a"},"close":{"chatID":"a"}})", caseCount},
             {R"([{"stop":{"chatID":"a"}}])", ""},
             {R"({"stop":{}})", ""},
             {R"({"stop":{"chatID":null}})", ""},
             {R"({"stop":{"chatID":"a","on":true}})", "ok"},
             {R"({"setPlanMode":{"chatID":"a","on":1}})", ""},
             {R"({"remote":{"status":{}}})", ""},
             {R"({"remote":{"_0":{}}})", caseCount},
             {R"({"browserResult":{"id":"1","result":{"image":"not base64!"}}})", ""},
             {R"({"open":{"project":{"id":"not-a-uuid","name":"s","path":"/s","addedAt":0,"openedAt":0},"chat":{}}})", ""},
         }) {
        std::string got = outcome<AgentRequest>(c.line);
        if (c.expected.empty())
            EXPECT_NE(got, "ok") << c.line;
        else
            EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST(AgentEvent, GoldenLines) {
    const std::string id = "9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e";
    const UUID shop = *UUID::parse("5E8A1C3B-7F2D-4B69-A0C4-D1E2F3A4B5C6");
    // Fresh and working are the same chat before and after its first message, so the snapshot and
    // the status rows cover both values of started and a fractional updatedAt.
    Chat fresh{id, shop, "New chat", Date::sinceReference(787311000), Date::sinceReference(787311000), false};
    Chat working{id, shop, "Add a checkout page", Date::sinceReference(787311000), Date::sinceReference(787311072.5), true};
    Project project{shop, "shop", "/Users/dev/shop", Date::sinceReference(787255500), Date::sinceReference(787311000)};
    // The boards are left unset on purpose: an empty list is still written, as "boards":[], unlike
    // an absent optional.
    LibraryEntry plan;
    plan.kind = LibraryEntry::Kind::plan;
    plan.project = project;
    plan.name = "checkout.md";
    plan.url = "file:///Users/dev/shop/.lumbra/plans/checkout.md";
    plan.modified = Date::sinceReference(787311072.5);
    plan.title = "Checkout";
    Workspace workspace;
    workspace.projects = {project};
    PairedPhone phone{"0F8FAD5B-D9CB-469F-A165-70867728950E", "Ada's phone", Date::sinceReference(787311000.5),
                      std::string(64, 'a'), std::string(64, 'b')};

    // The three file rows tell apart content, no content and empty content: nullopt drops the data
    // key, while empty bytes write "data":"". Empty lists are written out, so a bare Workspace or
    // Library still has its full shape.
    check({
        golden(event(AgentEvent::Snapshot{id, ChatState{fresh, false, false, std::nullopt}, ChatLog()}),
               R"({"snapshot":{"chatID":"9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e","state":{"chat":{"id":"9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e","projectID":"5E8A1C3B-7F2D-4B69-A0C4-D1E2F3A4B5C6","title":"New chat","createdAt":787311000,"updatedAt":787311000,"started":false},"isWorking":false,"planMode":false},"log":{"items":[],"counter":0}}})"),
        golden(event(AgentEvent::Update{id, {ChatOp{ChatOp::User{"Add a checkout page"}}}}),
               R"({"update":{"chatID":"9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e","update":{"op":{"_0":{"user":{"_0":"Add a checkout page"}}}}}})"),
        golden(event(AgentEvent::Status{id, ChatStatus::working, working}),
               R"({"status":{"chatID":"9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e","status":{"working":{}},"chat":{"id":"9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e","projectID":"5E8A1C3B-7F2D-4B69-A0C4-D1E2F3A4B5C6","title":"Add a checkout page","createdAt":787311000,"updatedAt":787311072.5,"started":true}}})"),
        golden(event(AgentEvent::Browser{"48213-1", "/Users/dev/shop", {BrowserCommand::Eval{"document.title"}}}),
               R"({"browser":{"id":"48213-1","project":"/Users/dev/shop","command":{"eval":{"script":"document.title"}}}})"),
        golden(event(AgentEvent::BrowserResult{"48213-1", result("Shop")}),
               R"({"browserResult":{"id":"48213-1","result":{"text":"Shop"}}})"),
        golden(event(AgentEvent::Workspace{workspace}),
               R"({"workspace":{"_0":{"projects":[{"id":"5E8A1C3B-7F2D-4B69-A0C4-D1E2F3A4B5C6","name":"shop","path":"/Users/dev/shop","addedAt":787255500,"openedAt":787311000}],"chats":[]}}})"),
        golden(event(AgentEvent::Workspace{}), R"({"workspace":{"_0":{"projects":[],"chats":[]}}})"),
        golden(event(AgentEvent::File{"7", "/Users/dev/shop/.lumbra/plans/checkout.md", Base64::decode("IyBDaGVja291dAo=")}),
               R"({"file":{"id":"7","path":"/Users/dev/shop/.lumbra/plans/checkout.md","data":"IyBDaGVja291dAo="}})"),
        golden(event(AgentEvent::File{"8", "/Users/dev/shop/README.md", std::nullopt}),
               R"({"file":{"id":"8","path":"/Users/dev/shop/README.md"}})"),
        golden(event(AgentEvent::File{"9", "/p/empty.md", Bytes{}}), R"({"file":{"id":"9","path":"/p/empty.md","data":""}})"),
        golden(event(AgentEvent::Library{{plan}}),
               R"({"library":{"_0":[{"kind":"plan","project":{"id":"5E8A1C3B-7F2D-4B69-A0C4-D1E2F3A4B5C6","name":"shop","path":"/Users/dev/shop","addedAt":787255500,"openedAt":787311000},"name":"checkout.md","url":"file:///Users/dev/shop/.lumbra/plans/checkout.md","modified":787311072.5,"boards":[],"title":"Checkout"}]}})"),
        golden(event(AgentEvent::Library{}), R"({"library":{"_0":[]}})"),
        golden(event(AgentEvent::Remote{{false, "wss://relay.example", false, {}, {}, {}}}),
               R"({"remote":{"_0":{"enabled":false,"relayURL":"wss://relay.example","linked":false,"phones":[]}}})"),
        golden(event(AgentEvent::Remote{{true, "wss://relay.example", true, {phone}, "lumbra://pair?v=1", "Can't reach the relay: x"}}),
               R"({"remote":{"_0":{"enabled":true,"relayURL":"wss://relay.example","linked":true,"phones":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Ada's phone","pairedAt":787311000.5,"tokenHash":")" +
                   std::string(64, 'a') + R"(","accessHash":")" + std::string(64, 'b') +
                   R"("}],"offer":"lumbra://pair?v=1","problem":"Can't reach the relay: x"}}})"),
    });
}

// Updates and statuses are written straight from their values: the same bytes as the
// tree's socket line for every kind of update, op and event, and the same failure for
// what the tree can't write either.
TEST(AgentEvent, StreamingLinesAreTheTreesBytes) {
    const std::string id = "9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e";
    const UUID shop = *UUID::parse("5E8A1C3B-7F2D-4B69-A0C4-D1E2F3A4B5C6");
    // The title holds what a JSON writer may escape differently: quotes, a slash, a newline and a
    // character outside the basic plane. The dates add a long fraction and a moment before the
    // reference date, which is negative.
    Chat chat{id, shop, "Fix the \"total\" in src/cart.ts \n😀", Date::sinceReference(787311000.123456),
              Date::sinceReference(-1.5e9), true};
    ClaudePermissionRequest request{"r1", "ExitPlanMode", JSONValue::object({{"plan", "# Plan\n1. a/b"}}), "why", std::nullopt};
    // The second delta's length is given as 18 because a plain literal would end at its NUL byte.
    // The indexes cover a negative number and one that needs more than 32 bits, and the first and
    // third deltas have no message ID.
    std::vector<ClaudeEvent> events = {
        {ClaudeEvent::TextDelta{std::nullopt, 0, "Hel"}},
        {ClaudeEvent::TextDelta{"msg_01", -3, std::string("tab\t nul\0 quote\" \x7F", 18)}},
        {ClaudeEvent::TextDelta{std::nullopt, std::int64_t(1) << 60, ""}},
        {ClaudeEvent::Other{"stream_event"}},
        {ClaudeEvent::Started{{"s", "/p", "m", std::nullopt}}},
        {ClaudeEvent::Assistant{"m1", {ClaudeBlock{ClaudeBlock::Text{"a"}},
                                       ClaudeBlock{ClaudeBlock::ToolUse{"t", "Bash", JSONValue::object({{"n", 1.25}})}}}}},
        {ClaudeEvent::ToolResult{"t", "out", true}},
        {ClaudeEvent::Permission{request}},
        {ClaudeEvent::PermissionWithdrawn{"r1"}},
        {ClaudeEvent::Result{{false, "success", "done", 1234, "s"}}},
    };
    std::vector<ChatOp> ops = {{ChatOp::User{"hi"}}, {ChatOp::Answered{"r1", true}}, {ChatOp::Notice{"n", true}},
                               {ChatOp::DropPending{}}};
    // Each event is also sent as an op, so the 4 plain ops and 10 events make 14 updates. A new
    // kind of op or event belongs in these lists, as nothing else here would notice its absence.
    for (const auto& e : events) ops.push_back({ChatOp::Event{e}});
    std::vector<AgentEvent> cases;
    for (const auto& op : ops) cases.push_back(event(AgentEvent::Update{id, {op}}));
    // An update carries either an op or a whole state, so both forms need a case, here with and
    // without a problem text.
    cases.push_back(event(AgentEvent::Update{id, {ChatState{chat, true, false, std::nullopt}}}));
    cases.push_back(event(AgentEvent::Update{id, {ChatState{chat, false, true, "Claude couldn't start: x"}}}));
    for (auto status : {ChatStatus::idle, ChatStatus::working, ChatStatus::asking})
        cases.push_back(event(AgentEvent::Status{id, status, chat}));
    // A lone 0xC3 opens a two-byte UTF-8 sequence that never continues, so this delta can't be
    // written as JSON.
    cases.push_back(event(AgentEvent::Update{id, {ChatOp{ChatOp::Event{{ClaudeEvent::TextDelta{std::nullopt, 0, "\xC3"}}}}}}));
    Chat broken = chat;
    broken.title = "\xFF";
    // The byte 0xFF can't occur in UTF-8 at all. This case and the one before it have to stay the
    // last two, as the checks at the end find them by position.
    cases.push_back(event(AgentEvent::Status{id, ChatStatus::idle, broken}));

    // The tree's socket line, or the message of its failure.
    auto viaTree = [](const AgentEvent& e) {
        // A failure becomes text too, so one comparison covers both outcomes: the two writers must
        // give the same bytes or fail with the same message.
        try {
            return encode(e).compact(true);
        } catch (const std::runtime_error& error) {
            return std::string("failed: ") + error.what();
        }
    };
    // Uses the same "failed: " prefix as viaTree, without which equal failures would compare as
    // different.
    auto straight = [](auto&& write) {
        try {
            return write();
        } catch (const std::runtime_error& error) {
            return std::string("failed: ") + error.what();
        }
    };
    for (const auto& e : cases) {
        const std::string tree = viaTree(e);
        EXPECT_EQ(straight([&] { return encodeLine(e); }), tree);
        // Only updates have this second direct writer, which takes the chat's ID and the update
        // without an AgentEvent around them. For other cases the pointer is null.
        if (auto* update = e.as<AgentEvent::Update>()) {
            EXPECT_EQ(straight([&] { return AgentEvent::updateLine(update->chatID, update->update); }), tree);
        }
        // A case that can't be encoded has no line to read back, and calling encodeLine on it here
        // would throw out of the test.
        if (!tree.starts_with("failed")) {
            EXPECT_EQ(decodeLine<AgentEvent>(encodeLine(e)), e) << tree;
        }
    }
    // The loop shows only that the writers agree. These two lines make sure that the bad text was
    // really refused, and with which message.
    EXPECT_EQ(viaTree(cases[cases.size() - 2]), "failed: Text that is not UTF-8 can't be written as JSON.");
    EXPECT_EQ(viaTree(cases.back()), "failed: Text that is not UTF-8 can't be written as JSON.");
}

TEST(AgentEvent, OptionalDataAndEquality) {
    // A null is read like a missing key, so a peer may write either for a file without data.
    auto noData = decodeLine<AgentEvent>(R"({"file":{"id":"8","path":"/p/a","data":null}})");
    EXPECT_EQ(noData, event(AgentEvent::File{"8", "/p/a", std::nullopt}));
    EXPECT_NE(noData, event(AgentEvent::File{"8", "/p/a", Bytes{}})) << "no data is not empty data";
    EXPECT_NE(outcome<AgentEvent>(R"({"file":{"id":"8","path":"/p/a","data":"@@"}})"), "ok");
    // The empty status would also lack its fields, but the number of cases is what gets reported.
    EXPECT_EQ(outcome<AgentEvent>(R"({"status":{},"update":{}})"), invalidCaseCountMessage);
    EXPECT_EQ(outcome<AgentEvent>(R"({"other":{}})"), invalidCaseCountMessage);

    const UUID shop = UUID::random();
    Chat a{"c", shop, "T", Date::sinceReference(1), Date::sinceReference(2), true};
    Chat b = a;
    // One field deep inside the message now differs, 3 against 2, so equality has to compare the
    // whole chat and not just its ID.
    b.updatedAt = Date::sinceReference(3);
    EXPECT_NE(event(AgentEvent::Status{"c", ChatStatus::idle, a}), event(AgentEvent::Status{"c", ChatStatus::idle, b}));
    EXPECT_NE(event(AgentEvent::BrowserResult{"1", result({})}), event(AgentEvent::BrowserResult{"1", result("")}));
}

TEST(RemoteProtocol, CommandsAndStatus) {
    // As a message of its own a command has no "_0" around it; that wrapper belongs to the request
    // that carries it. An empty relay URL is a value and is written, whereas the enable case
    // further down, without the key, is refused.
    check({
        golden(RemoteCommand{RemoteCommand::Status{}}, R"({"status":{}})"),
        golden(RemoteCommand{RemoteCommand::Enable{"wss://r.example/x"}}, R"({"enable":{"relayURL":"wss://r.example/x"}})"),
        golden(RemoteCommand{RemoteCommand::Enable{""}}, R"({"enable":{"relayURL":""}})"),
        golden(RemoteCommand{RemoteCommand::Disable{}}, R"({"disable":{}})"),
        golden(RemoteCommand{RemoteCommand::NewOffer{}}, R"({"newOffer":{}})"),
        golden(RemoteCommand{RemoteCommand::Unpair{"P-1"}}, R"({"unpair":{"phoneID":"P-1"}})"),
    });
    // Both unknown keys are passed over, the one inside the case and the one beside it, so "other"
    // doesn't count as a second case.
    EXPECT_EQ(outcome<RemoteCommand>(R"({"status":{"x":1},"other":2})"), "ok");
    for (const char* line : {"{}", R"({"status":{},"disable":{}})"})
        EXPECT_EQ(outcome<RemoteCommand>(line), invalidCaseCountMessage) << line;
    for (const char* line : {R"({"status":null})", R"({"status":true})", R"({"enable":{}})"})
        EXPECT_NE(outcome<RemoteCommand>(line), "ok") << line;

    // Left without its braces so that the same fields can be closed as they are or followed by the
    // optional ones.
    const std::string base = R"("enabled":true,"relayURL":"wss://r","linked":false,"phones":[])";
    EXPECT_EQ(decodeLine<RemoteStatus>("{" + base + "}"),
              decodeLine<RemoteStatus>("{" + base + R"(,"offer":null,"problem":null})"));
    // Unlike offer and problem, linked has no absent form: leaving it out is an error and isn't
    // read as false.
    EXPECT_NE(outcome<RemoteStatus>(R"({"enabled":true,"relayURL":"wss://r","phones":[]})"), "ok") << "linked missing";

    PairedPhone one{"A", "one", Date::sinceReference(10), "t1", "a1"}, two{"B", "two", Date::sinceReference(20), "t2", "a2"};
    // The same two phones in another order make a different status, so the order of the list is
    // part of its value.
    EXPECT_NE((RemoteStatus{true, "wss://r", true, {one, two}, {}, {}}), (RemoteStatus{true, "wss://r", true, {two, one}, {}, {}}));
}

TEST(RemoteProtocol, PhoneDatesFollowTheCodingStyle) {
    PairedPhone phone{"A", "Ada's phone", Date::sinceReference(787311000), "t", "a"};
    // This compares raw text and not parsed JSON, so it also pins that line() writes the keys in
    // alphabetical order, and that the default style writes the date as a number.
    EXPECT_EQ(encode(phone).line(), R"({"accessHash":"a","id":"A","name":"Ada's phone","pairedAt":787311000,"tokenHash":"t"})");
    // In the file style the same date becomes ISO 8601 text. Reading must be given the same style
    // as writing, as the decode below does, since the form of a date depends on it.
    auto inFile = encode(phone, fileCoding);
    EXPECT_EQ(inFile["pairedAt"].string(), Date::sinceReference(787311000).iso8601());
    EXPECT_EQ(decode<PairedPhone>(inFile, fileCoding), phone);
    EXPECT_NE(outcome<PairedPhone>(R"({"id":"A","name":"n","pairedAt":1,"tokenHash":"t"})"), "ok") << "accessHash missing";
}
