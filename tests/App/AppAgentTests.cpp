#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "Agent/AgentSocket.h"
#include "Model/AgentExecutable.h"
#include "App/ModelFixture.h"
#include "common/AgentTestClient.h"
#include "common/FakeClaude.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

pid_t parentOf(pid_t pid) {
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    // After the name: " S PPID ..."
    return static_cast<pid_t>(std::stol(stat.substr(close + 4)));
}

bool logHolds(const ChatMirror& mirror, const std::string& text) {
    return encodeLine(mirror.log()).find(text) != std::string::npos;
}

}  // namespace

// The app model against a real agent that it starts itself, with tools/fake-claude as
// Claude Code, in a home of its own.
TEST(AppWithAgent, StartsTheAgentChatsThroughItAndCarriesOnWhenTheAgentDies) {
    IsolatedHome home;
    FakeClaude claude;
    LaunchedAgents agents;
    TempDir logs;
    std::filesystem::create_directories(home.path() / ".local/bin");
    std::filesystem::create_symlink(FakeClaude::executable(), home.path() / ".local/bin/claude");
    auto repo = home.path() / "shop";
    std::filesystem::create_directories(repo);
    RepoCheck::initialize(repo);
    auto project = Project::make(UUID::random(), "shop", repo.string(), Date::fromUnix(1'750'000'000));
    auto chat = Chat::make(project.id, UUID::random().lowercase(), "New chat", Date::fromUnix(1'750'000'000));
    Workspace stored;
    stored.projects = {project};
    stored.chats = {chat};
    stored.save(Workspace::defaultURL());
    claude.script(R"(init
wait "type":"user"
reply The cart is ready.
result
wait "type":"user"
reply Starting on the checkout
wait never-comes
)");

    ASSERT_FALSE(std::filesystem::exists(agentPidFile()));
    AppModel::Services services;
    services.dialogs = std::make_shared<ScriptedDialogs>();
    services.agentExecutable = [] { return buildPath("LumbraAgent/lumbra-agent"); };
    services.agent.launch = [&] {
        AgentExecutable::launchDetached(buildPath("LumbraAgent/lumbra-agent"), logs / "agents.log");
    };
    auto model = AppModel::create(Workspace::defaultURL(), std::move(services));
    EXPECT_EQ(model->selectedProject(), project);
    EXPECT_EQ(model->selectedChat(), chat);

    // No agent ran: the model starts one, detached, and connects to it.
    ASSERT_TRUE(runLoopUntil([&] { return model->agent().isConnected.get(); })) << readFile(logs / "agents.log");
    auto first = agents.note();
    ASSERT_TRUE(first);
    EXPECT_TRUE(LaunchedAgents::isRunningAgent(*first));
    EXPECT_NE(parentOf(*first), getpid()) << "no child of the app";
    EXPECT_EQ(getsid(*first), *first) << "a session of its own";

    // A message through the chat's mirror: the reply streams back, and the title the
    // agent gives the chat reaches the workspace file.
    auto mirror = model->agent().mirror(*model->selectedChat(), *model->selectedProject());
    ASSERT_TRUE(runLoopUntil([&] { return mirror->isLoaded(); }));
    mirror->send("Build the cart page");
    ASSERT_TRUE(runLoopUntil([&] { return logHolds(*mirror, "The cart is ready.") && !mirror->isWorking(); }));
    ASSERT_TRUE(runLoopUntil([&] {
        auto saved = Workspace::load(Workspace::defaultURL());
        return saved.chats.size() == 1 && saved.chats[0].title == "Build the cart page" && saved.chats[0].started;
    }));
    EXPECT_EQ(model->selectedChat()->title, "Build the cart page");

    // The agent dies mid-turn: the client reconnects, starting a new agent, and opens
    // the chat there again; the chat goes on from Claude Code's session.
    mirror->send("Now the checkout");
    ASSERT_TRUE(runLoopUntil([&] { return logHolds(*mirror, "Starting on the checkout"); }));
    EXPECT_TRUE(mirror->isWorking());
    kill(*first, SIGKILL);
    ASSERT_TRUE(runLoopUntil([&] { return !model->agent().isConnected.get(); }));
    claude.script(R"(init
wait "type":"user"
reply Checkout done.
result
)");
    ASSERT_TRUE(runLoopUntil(
        [&] {
            auto now = agents.note();
            return model->agent().isConnected.get() && now && *now != *first;
        }))
        << readFile(logs / "agents.log");
    // The re-open's snapshot: the new agent knows the chat, which no longer works.
    ASSERT_TRUE(runLoopUntil([&] { return !mirror->isWorking(); }));
    EXPECT_TRUE(logHolds(*mirror, "The cart is ready."));
    mirror->send("Finish it");
    ASSERT_TRUE(runLoopUntil([&] { return logHolds(*mirror, "Checkout done."); }));
    auto argv = claude.header(1)["argv"].line();
    EXPECT_NE(argv.find("\"--resume\",\"" + chat.id + "\""), std::string::npos) << argv;

    // Without the app the agent goes on serving.
    auto second = *agents.note();
    model.reset();
    AgentTestClient other(AgentSocket::path());
    EXPECT_TRUE(other.isReady());
    EXPECT_TRUE(LaunchedAgents::isRunningAgent(second));
}
