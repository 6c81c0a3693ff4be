/*
 * Runs the agent program as a child process in MCP mode and checks what it writes back for
 * JSON-RPC lines on its input. A tool call goes from the child to whatever host listens in the
 * test's isolated home: a BrowserTestHost inside the test process, the real agent with a test
 * client as the app, or nothing. The first tests write raw lines themselves, while the fixtures go
 * through a Node client that reports its findings as one JSON line. Hosts and app clients living
 * in the test process answer only while the main loop runs, so the tests wait by running it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "Agent/AgentSocket.h"
#include "Agent/ChatHost.h"
#include "Agent/MCPServer.h"
#include "Claude/LumbraTools.h"
#include "common/AgentTestClient.h"
#include "common/BrowserTestHost.h"
#include "common/AgentProgram.h"
#include "common/MCPCalls.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// The trailing line feed ends the message, so a test can append further messages straight after
// it.
const std::string callClose = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"browser_close"}})"
                              "\n";

// The shape of a tool's answer: a failed call is still an ordinary result, told apart by
// `isError`, and not a JSON-RPC error.
JSONValue textResult(const std::string& text, bool error) {
    return JSONValue::object({{"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})},
                              {"isError", error}});
}

}  // namespace

TEST(MCPMode, ChosenByTheArgumentsWithTheFirstProjectAfterItsOption) {
    IsolatedHome home;
    BrowserTestHost host;
    struct Case {
        std::vector<std::string> arguments;
        std::string project;
    };
    // The word after the first "--project" is taken as it stands, so in the last case "--mcp" is
    // both the project and the choice of mode. A missing option or value gives an empty project.
    const Case cases[] = {
        {{"--mcp", "--project", "/a b"}, "/a b"},
        {{"--mcp"}, ""},
        {{"--mcp", "--project"}, ""},
        {{"--project", "/p", "--mcp"}, "/p"},
        {{"--mcp", "--project", "/p", "--project", "/q"}, "/p"},
        {{"--project", "--mcp"}, "--mcp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> argv{agentProgram()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess child(argv, environmentWith({}), std::nullopt, true);
        // The host is shared by all the cases. Without this the second case would find two
        // requests and index 0 would be the first child's.
        host.requests.clear();
        child.write(callClose);
        auto lines = linesFrom(child, 1);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(host.requests.size(), 1u);
        EXPECT_EQ(host.requests[0].project, c.project);
        // The id joins the child's process id and a 1, so a child with pid 4711 sends "4711-1".
        EXPECT_EQ(host.requests[0].id, std::to_string(child.pid()) + "-1");
        child.closeInput();
        EXPECT_EQ(exitStatus(child), 0);
    }
}

TEST(MCPMode, EndOfInputEndsWithStatusZeroWhileCallsWait) {
    IsolatedHome home;
    // Returning nothing leaves the call unanswered, so request 1 is still waiting when the input
    // ends.
    BrowserTestHost host([](const auto&) { return std::nullopt; });
    ChildProcess child({agentProgram(), "--mcp", "--project", "/p"}, environmentWith({}), std::nullopt, true);
    // Lines read before the end are still answered, a carriage return before the line
    // feed and a last line without one included.
    child.write(callClose + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\r\n" R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
    // The input may close only after the call has reached the host; otherwise the child could end
    // before any call was waiting.
    ASSERT_TRUE(runLoopUntil([&] { return host.requests.size() == 1; }));
    child.closeInput();
    EXPECT_EQ(exitStatus(child), 0);
    // Compared as exact text, so the order of the keys counts too. Request 1 has no line: its call
    // was dropped at the end of input.
    EXPECT_EQ(child.takeLines(), (std::vector<std::string>{R"({"id":2,"jsonrpc":"2.0","result":{}})",
                                                           R"({"id":3,"jsonrpc":"2.0","result":{}})"}));
}

TEST(MCPMode, WaitVariableShortensTheTimeLimit) {
    IsolatedHome home;
    BrowserTestHost host([](const auto&) { return std::nullopt; });
    ChildProcess child({agentProgram(), "--mcp"}, environmentWith({{MCPServer::waitVariable, "200"}}), std::nullopt, true);
    child.write(callClose);
    auto lines = linesFrom(child, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ((*JSONValue::parse(lines[0]))["result"], textResult("Lumbra didn't answer in time.", true));
}

// The official MCP client (the SDK's stdio transport) starting the agent in MCP mode.
class OfficialClient : public ::testing::Test {
protected:
    // Base members are built first and destroyed last, so an agent held by a derived fixture
    // starts and ends within this home.
    IsolatedHome home;

    // What tests/AgentProgram/mcp-client.mjs reports, the main loop running meanwhile so
    // hosts in this process serve.
    JSONValue run(const std::map<std::string, std::optional<std::string>>& environment = {},
                  const std::string& project = "/proj", const std::string& opens = "[]") {
        std::string node = nodeProgram();
        // ADD_FAILURE and not an ASSERT, since a fatal assertion returns without a value and this
        // function must return one.
        if (node.empty()) ADD_FAILURE() << "node is missing: run scripts/setup";
        ChildProcess client({node, std::string(LUMBRA_SOURCE_DIR) + "/tests/AgentProgram/mcp-client.mjs", agentProgram(),
                             project, opens},
                            environmentWith(environment), std::nullopt, true);
        auto lines = linesFrom(client, 1);
        EXPECT_EQ(exitStatus(client), 0);
        // Without a report the caller gets a default value, so its expectations fail on content
        // and parsing is never tried on a missing line.
        if (lines.empty()) return {};
        return JSONValue::parse(lines[0]).value_or(JSONValue());
    }

    void expectTools(const JSONValue& report) {
        EXPECT_EQ(report["server"], JSONValue::parse(R"({"name":"lumbra","version":"0.1.0"})"));
        EXPECT_EQ(report["tools"], JSONValue::parse(R"(["browser_open","browser_screenshot","browser_eval","browser_close"])"));
        const auto* schemas = report["schemas"].array();
        // Guards the `front()` below. A failure here leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(schemas && schemas->size() == 4);
        EXPECT_EQ(schemas->front()["required"], JSONValue::parse(R"(["url"])"));
    }
};

TEST_F(OfficialClient, WithoutTheAgentEveryCallSaysTheHelperIsntRunning) {
    // No host is started, yet the tools must still be listed: only calling them needs the helper.
    auto report = run();
    expectTools(report);
    for (const char* tool : {"browser_open", "browser_screenshot", "browser_eval", "browser_close"})
        EXPECT_EQ(report["results"][tool], textResult("Lumbra's helper isn't running.", true)) << tool;
}

// The real agent as the host, with a client of the test playing the app (or none).
class OfficialClientWithTheAgent : public OfficialClient {
protected:
    TempDir logs;
    // Initialized after `logs`, whose folder it writes to, and destroyed before it.
    std::unique_ptr<ChildProcess> host = startHostAgent(logs / "agent.log");
};

TEST_F(OfficialClientWithTheAgent, TheAppsResultsComeBackThroughTheAgent) {
    AgentTestClient app(AgentSocket::path());
    std::vector<AgentEvent::Browser> commands;
    app.onEvent = [&](const AgentEvent& event) {
        const auto* browser = event.as<AgentEvent::Browser>();
        if (!browser) return;
        commands.push_back(*browser);
        // Each command fills a different field, so image, error and text are each seen coming
        // back. A close fills none, which the agent program words as "Done.".
        BrowserResult result;
        if (browser->command.as<BrowserCommand::Screenshot>())
            result.image = Bytes{0x89, 'P', 'N', 'G'};
        else if (browser->command.as<BrowserCommand::Eval>())
            result.error = "SyntaxError";
        else if (browser->command.as<BrowserCommand::Open>())
            result.text = "Opened " + browser->project;
        app.send(AgentRequest{AgentRequest::BrowserResult{browser->id, result}});
    };
    auto report = run();
    expectTools(report);
    const auto& results = report["results"];
    EXPECT_EQ(results["browser_open"], textResult("Opened /proj", false));
    // The data is the Base64 of the four bytes sent above: 89 50 4E 47 becomes "iVBORw==".
    EXPECT_EQ(results["browser_screenshot"],
              JSONValue::parse(R"({"content":[{"type":"image","data":"iVBORw==","mimeType":"image/png"}],"isError":false})"));
    EXPECT_EQ(results["browser_eval"], textResult("SyntaxError", true));
    EXPECT_EQ(results["browser_close"], textResult("Done.", false));
    EXPECT_EQ(commands.size(), 4u);
}

TEST_F(OfficialClientWithTheAgent, WithoutTheAppTheAgentSaysLumbraIsntOpen) {
    auto report = run();
    for (const char* tool : {"browser_open", "browser_screenshot", "browser_eval", "browser_close"})
        EXPECT_EQ(report["results"][tool], textResult(std::string(ChatHost::noAppError), true)) << tool;
}

TEST_F(OfficialClientWithTheAgent, AnAppThatNeverAnswersRunsOutOfTime) {
    AgentTestClient app(AgentSocket::path());
    auto report = run({{MCPServer::waitVariable, "150"}});
    for (const char* tool : {"browser_open", "browser_screenshot", "browser_eval", "browser_close"})
        EXPECT_EQ(report["results"][tool], textResult("Lumbra didn't answer in time.", true)) << tool;
    // The commands did reach the app, so the errors above come from the time limit and not from a
    // missing connection.
    EXPECT_EQ(app.count<AgentEvent::Browser>(), 4u);
}

// The assistant's browser_open runs without asking, so a "file:" address, or a file page's
// own "lumbra-file:" address, reaches only the project's own files, and its folder is told
// as a folder; everything else still goes to the app.
TEST_F(OfficialClientWithTheAgent, FileAddressesOpenOnlyFromTheProject) {
    AgentTestClient app(AgentSocket::path());
    std::vector<std::string> asked;
    app.onEvent = [&](const AgentEvent& event) {
        const auto* browser = event.as<AgentEvent::Browser>();
        if (!browser) return;
        if (const auto* open = browser->command.as<BrowserCommand::Open>()) asked.push_back(open->url);
        // Commands other than open are answered as well, or each would wait for its time limit.
        app.send(AgentRequest{AgentRequest::BrowserResult{browser->id, BrowserResult{"Opened", std::nullopt, std::nullopt}}});
    };
    TempDir files;
    auto project = files / "shop";
    writeFile(project / "index.html", "<p>shop</p>");
    writeFile(files / "id_rsa", "secret");
    // Both links lie inside the project but lead out of it, so comparing the path's text alone
    // would let "key.html" and "up/id_rsa" through.
    std::filesystem::create_symlink(files / "id_rsa", project / "key.html");
    std::filesystem::create_directory_symlink(files.path(), project / "up");
    std::string inside = "file://" + (project / "index.html").string();
    // The order matters to the checks below: refused addresses first, then the project's folder,
    // then the three that are allowed. A new refused address belongs before the folder.
    std::vector<std::string> opens = {
        "file://" + (files / "id_rsa").string(),
        "FILE://" + (files / "id_rsa").string(),
        "  file://localhost" + (files / "id_rsa").string(),
        "file://" + (project / "../id_rsa").string(),
        "file://" + (project / "key.html").string(),
        "file://" + (project / "up/id_rsa").string(),
        "file://" + project.string() + "%2F..%2Fid_rsa",
        "file://elsewhere/etc/passwd",
        "file:///etc/passwd",
        "lumbra-file://0f3a9c" + (files / "id_rsa").string(),
        "file://" + project.string(),
        inside,
        "lumbra-file://0f3a9c" + (project / "index.html").string(),
        "https://example.com/",
    };
    JSONValue::Array list;
    for (const auto& url : opens) list.emplace_back(url);
    auto report = run({}, project.string(), JSONValue(std::move(list)).line());
    const auto* opened = report["opened"].array();
    ASSERT_TRUE(opened && opened->size() == opens.size()) << report.line();
    for (std::size_t index = 0; index < opens.size(); ++index) {
        // With 14 addresses, indexes 11 to 13 are allowed, index 10 is the folder with its own
        // text, and 0 to 9 are refused as outside the project.
        bool allowed = index >= opens.size() - 3;
        auto refusal = index == opens.size() - 4 ? opens[index] + " is a folder, not a page." : std::string(LumbraTools::outsideProject);
        EXPECT_EQ((*opened)[index], allowed ? textResult("Opened", false) : textResult(refusal, true)) << opens[index];
    }
    // Refused addresses must never reach the app. "3000" isn't in the list above: it comes from
    // the client's own browser_open call, made before it tries the list.
    EXPECT_EQ(asked, (std::vector<std::string>{"3000", inside, opens[opens.size() - 2], "https://example.com/"}));
}
