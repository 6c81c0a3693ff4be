/*
 * Checks the rules behind the permission card and the questions form as plain functions, with no
 * window or agent: which kind of card a request gets, the texts it shows, and what an answer
 * holds. Most tests walk a table of inputs and expected results, many of them malformed, since a
 * tool's input is arbitrary JSON. The last test goes one step further and passes a submitted
 * answer through a real mirror, whose sending callback keeps the request so that its encoded form
 * can be compared.
 */
#include <gtest/gtest.h>

#include "Agent/ChatMirror.h"
#include "ChatScreen/PermissionCard.h"
#include "ChatScreen/QuestionsForm.h"

namespace lumbra {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in `lumbra` itself;
// inside the unnamed namespace below it would not be found, and failures would print raw bytes.
void PrintTo(const PermissionCard::Decided& decided, std::ostream* out) {
    *out << (decided.allowed ? "allowed " : "denied ") << decided.text;
}

namespace {

using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;

// Every request gets the id `req-1`, which the wire test at the end expects to find in the answer.
ClaudePermissionRequest request(std::string tool, JSONValue input, std::optional<std::string> description = {}) {
    return {"req-1", std::move(tool), std::move(input), std::move(description), std::nullopt};
}

// A plan card needs both the tool name and a `plan` that is a string; a number there, or input
// that isn't an object, falls back to the plain tool card. Questions go by the name alone,
// whatever the input, and the name is case-sensitive.
TEST(PermissionCard, KindAndTitle) {
    EXPECT_EQ(PermissionCard::kind(request("ExitPlanMode", JSONValue::object(O{{"plan", "# Plan"}}))),
              PermissionCard::Kind::plan);
    EXPECT_EQ(PermissionCard::kind(request("ExitPlanMode", JSONValue::object(O{{"plan", 3}}))), PermissionCard::Kind::tool);
    EXPECT_EQ(PermissionCard::kind(request("ExitPlanMode", JSONValue("plan"))), PermissionCard::Kind::tool);
    EXPECT_EQ(PermissionCard::kind(request("AskUserQuestion", JSONValue())), PermissionCard::Kind::questions);
    EXPECT_EQ(PermissionCard::kind(request("askuserquestion", JSONValue())), PermissionCard::Kind::tool);

    EXPECT_EQ(PermissionCard::title(request("Bash", JSONValue(), "List files")), "Bash List files?");
    EXPECT_EQ(PermissionCard::title(request("Write", JSONValue())), "Write?");
}

// An edit becomes a small diff with blank lines dropped: `a\n\nb` replaced by `c` gives `- a`, `-
// b`, `+ c`. Other inputs show one field, with `command` ahead of `file_path` and `url` ahead of
// `file_path`. A field of the wrong type is passed over, so a numeric `command` yields to
// `content`.
TEST(PermissionCard, InputSummary) {
    struct Case {
        JSONValue input;
        std::optional<std::string> summary;
    };
    // The newline between the two halves of a diff stays even when a half is empty: only a new
    // text gives a leading newline, and a numeric old text with an empty new one gives just the
    // newline, not "no summary". A `\r\n` does not split a line, so `x\r\ny` gets a single minus
    // sign.
    for (const auto& c : std::vector<Case>{
             {JSONValue::object(O{{"command", "ls -la"}}), "ls -la"},
             {JSONValue::object(O{{"command", "make"}, {"file_path", "/a/b"}}), "make"},
             {JSONValue::object(O{{"old_string", "a\n\nb"}, {"new_string", "c"}}), "- a\n- b\n+ c"},
             {JSONValue::object(O{{"new_string", "c\nd"}}), "\n+ c\n+ d"},
             {JSONValue::object(O{{"old_string", 7}, {"new_string", ""}}), "\n"},
             {JSONValue::object(O{{"old_string", "x\r\ny"}, {"new_string", "z"}}), "- x\r\ny\n+ z"},
             {JSONValue::object(O{{"command", 1}, {"content", "hello"}}), "hello"},
             {JSONValue::object(O{{"url", "https://x.org"}, {"file_path", "/f"}}), "https://x.org"},
             {JSONValue::object(O{{"file_path", "/tmp/a.txt"}}), "/tmp/a.txt"},
             {JSONValue::object(O{{"pattern", "*.cpp"}}), std::nullopt},
             {JSONValue("ls"), std::nullopt},
             {JSONValue(), std::nullopt},
         }) {
        EXPECT_EQ(PermissionCard::inputSummary(c.input), c.summary) << c.input.line();
    }
}

// Whitespace is trimmed at both ends, line breaks included. When nothing is left, a fixed sentence
// takes its place, so the denial has a message even without a reason.
TEST(PermissionCard, DenyMessage) {
    EXPECT_EQ(PermissionCard::denyMessage("  Use the staging server \n"), "Use the staging server");
    EXPECT_EQ(PermissionCard::denyMessage(" \n\t "), "The person said no.");
    EXPECT_EQ(PermissionCard::denyMessage(""), "The person said no.");
}

TEST(PermissionCard, DecidedLine) {
    using State = ChatPermission::State;
    using Decided = PermissionCard::Decided;
    auto plan = request("ExitPlanMode", JSONValue::object(O{{"plan", "Do it"}}));
    // Has the plan tool's name but no readable plan, so it is treated as a tool: allowing it
    // leaves no line, while a real plan leaves one either way. Its denial still says "the plan".
    auto notAPlan = request("ExitPlanMode", JSONValue::object(O{{"plan", 4}}));
    auto questions = request("AskUserQuestion", JSONValue::object(O{{"questions", JSONValue::array({})}}));
    auto bash = request("Bash", JSONValue::object(O{{"command", "ls -la"}}), "List");
    struct Case {
        ClaudePermissionRequest request;
        State state;
        // Empty when the card leaves no line: while pending, and for an allowed tool.
        std::optional<Decided> line;
    };
    // The denied Bash line uses the command and not the description "List" that the request
    // carries. In the last case the `mcp__lumbra__` prefix goes and `browser_open` reads as
    // "Browser open".
    for (const auto& c : std::vector<Case>{
             {plan, State::pending, std::nullopt},
             {plan, State::allowed, Decided{true, "Plan approved"}},
             {plan, State::denied, Decided{false, "Plan sent back"}},
             {questions, State::allowed, Decided{true, "Allowed: questions"}},
             {questions, State::denied, Decided{false, "Denied: questions"}},
             {bash, State::pending, std::nullopt},
             {bash, State::allowed, std::nullopt},
             {bash, State::denied, Decided{false, "Denied: Bash ls -la"}},
             {notAPlan, State::denied, Decided{false, "Denied: the plan"}},
             {notAPlan, State::allowed, std::nullopt},
             {request("mcp__lumbra__browser_open", JSONValue::object(O{{"url", "localhost:3000"}})), State::denied,
              Decided{false, "Denied: Browser open localhost:3000"}},
         }) {
        EXPECT_EQ(PermissionCard::decidedLine({c.request, c.state}), c.line) << c.request.toolName;
    }
}

TEST(QuestionsForm, ReadsQuestionsLeniently) {
    using Question = QuestionsForm::Question;
    auto input = JSONValue::object(O{{"questions", JSONValue::array({
        JSONValue::object(O{{"question", "Which database?"},
                            {"options", JSONValue::array({JSONValue::object(O{{"label", "SQLite"}, {"description", "A file"}}),
                                                          JSONValue::object(O{{"label", "Postgres"}, {"description", 5}}),
                                                          JSONValue::object(O{{"label", 3}}),
                                                          JSONValue("loose")})}}),
        JSONValue::object(O{{"question", 12}, {"options", "none"}}),
        JSONValue("not an object"),
    })}});
    // Malformed entries keep their place with empty texts instead of being dropped: four options
    // give four, the last two with empty labels, and three questions give three. Only when
    // `questions` isn't an array, or the input isn't an object, is the result empty.
    EXPECT_EQ(QuestionsForm::questions(input),
              (std::vector<Question>{{"Which database?", {{"SQLite", "A file"}, {"Postgres", {}}, {"", {}}, {"", {}}}},
                                     {"", {}},
                                     {"", {}}}));
    EXPECT_TRUE(QuestionsForm::questions(JSONValue::object(O{{"questions", "x"}})).empty());
    EXPECT_TRUE(QuestionsForm::questions(JSONValue("x")).empty());
}

// Answers are keyed by question text, so one answer to "Same?" covers both questions that read so.
// An empty string counts as an answer, and with no questions there is nothing left to answer.
TEST(QuestionsForm, CompleteWhenEveryQuestionTextHasAnAnswer) {
    std::vector<QuestionsForm::Question> questions = {{"Same?", {}}, {"Other?", {}}, {"Same?", {}}};
    EXPECT_FALSE(QuestionsForm::isComplete(questions, {}));
    EXPECT_FALSE(QuestionsForm::isComplete(questions, {{"Same?", "a"}}));
    EXPECT_TRUE(QuestionsForm::isComplete(questions, {{"Same?", "a"}, {"Other?", ""}}));
    EXPECT_TRUE(QuestionsForm::isComplete({}, {}));
}

// What `submit` hands the mirror, as the agent socket carries it.
TEST(QuestionsForm, SubmittedAnswerOnTheWire) {
    struct Case {
        JSONValue input;
        QuestionsForm::Answers answers;
        std::string decision;
    };
    // An `answers` field already in the input is replaced, input that isn't an object gives way to
    // a new one, and `answers` is written even when there are none.
    for (const auto& c : std::vector<Case>{
             {JSONValue::object(O{{"questions", JSONValue::array({})}, {"answers", "old"}}),
              {{"Which database?", "SQLite"}},
              R"({"allow":{"input":{"answers":{"Which database?":"SQLite"},"questions":[]}}})"},
             {JSONValue("not an object"), {{"A?", "x"}, {"B?", ""}}, R"({"allow":{"input":{"answers":{"A?":"x","B?":""}}}})"},
             {JSONValue::object(O{}), {}, R"({"allow":{"input":{"answers":{}}}})"},
         }) {
        std::vector<AgentRequest> sent;
        ChatMirror mirror(Chat{}, Project{}, [&](const AgentRequest& r) { sent.push_back(r); });
        ClaudePermissionDecision::Allow allowed;
        allowed.input.emplace(QuestionsForm::submittedInput(c.input, c.answers));
        mirror.answer(request("AskUserQuestion", c.input), ClaudePermissionDecision{allowed});
        // The callback runs within `mirror.answer`, so the request is here without running an
        // event loop.
        ASSERT_EQ(sent.size(), 1u);
        // Parsing the line again lets the test compare the decision and the id alone, whatever
        // else the request carries.
        auto line = JSONValue::parse(encodeLine(sent[0]));
        ASSERT_TRUE(line);
        EXPECT_EQ((*line)["answer"]["decision"].line(), c.decision);
        EXPECT_EQ((*line)["answer"]["requestID"].string(), "req-1");
    }
}

}  // namespace
}  // namespace lumbra
