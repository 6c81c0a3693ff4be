/*
 * Drives the app model through a ModelFixture and checks what can be seen from outside: its
 * selection, the workspace file, toasts and alerts, the dialogs asked for, and the requests queued
 * for the agent. A test first writes a workspace or sets paths on the fixture, then calls `start`,
 * since the model takes its state from there. After that it calls the model and reads the result,
 * either at once or, where a folder or the agent has to answer, after `runLoopUntil` has turned
 * the main loop. Timers run when the test fires them through the fixture's clock, so a wait can be
 * ended at a chosen moment. Folders that hang are played by HungFolder, with a MainLoopWatch
 * beside it to show that the loop went on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "Chat/CanvasFiles.h"
#include "Chat/Library.h"
#include "Chat/ProjectFolder.h"
#include "App/ModelFixture.h"
#include "ChatScreen/WidgetSupport.h"
#include "common/HungFolder.h"
#include "common/MainLoopWatch.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// Tells whether the workspace file was written again: the tests take the number before a step and
// compare it after. This works as long as a save puts a new file in the old one's place; a save
// that wrote into the same file would keep the number and go unnoticed. A path that can't be read
// gives 0, so two missing files compare equal.
ino_t inode(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_ino;
}

// Gives the chat ids in the order their closing was queued, which lets a test check the order as
// well as the set. The queue still holds requests from earlier steps, so after a second step the
// newest close is at the back.
std::vector<std::string> closedChats(const AgentClient& client) {
    std::vector<std::string> out;
    for (const auto& request : client.queued())
        if (const auto* close = request.as<AgentRequest::Close>()) out.push_back(close->chatID);
    return out;
}

// The tool name matters as much as the plan text: the same input under another tool is not taken
// for a plan, as the test on plans checks with "Bash".
ClaudePermissionRequest planRequest(const std::string& id, const std::string& plan) {
    return {id, "ExitPlanMode", JSONValue::object({{"plan", plan}}), std::nullopt, std::nullopt};
}

}  // namespace

TEST(AppModel, StartsOnTheMostRecentProjectAndItsLatestChatWithoutSaving) {
    {
        // A scope of its own, so this fixture and its model are gone before the next ones are
        // made.
        ModelFixture f;
        auto& model = f.start();
        EXPECT_TRUE(model.workspace->projects.empty());
        EXPECT_FALSE(model.selectedProjectID.get());
        EXPECT_FALSE(model.selectedChatID.get());
        EXPECT_FALSE(model.selectedProject());
        EXPECT_FALSE(model.selectedChat());
        EXPECT_FALSE(model.alert.get());
        EXPECT_FALSE(std::filesystem::exists(f.saveURL)) << "nothing is written at start-up";
    }
    ModelFixture f;
    // The numbers order the projects by when they were last opened: of 100 and 200, `recent` wins.
    // `empty`, at 300, stays out of the first workspace and serves the second one below.
    auto older = f.project("older", 100), recent = f.project("recent", 200), empty = f.project("empty", 300);
    auto stale = ModelFixture::chat(recent, "stale", 10), latest = ModelFixture::chat(recent, "latest", 20);
    // "other" has the highest number of the three chats, 30, but belongs to the older project.
    // Expecting `latest`, at 20, shows that the project is picked first and the chat then looked
    // for inside it.
    f.store({older, recent}, {stale, latest, ModelFixture::chat(older, "other", 30)});
    auto written = inode(f.saveURL);
    auto& model = f.start();
    EXPECT_EQ(model.selectedProject(), recent);
    EXPECT_EQ(model.selectedChat(), latest);
    EXPECT_EQ(inode(f.saveURL), written);

    // Setting a field to what it holds announces nothing.
    auto notices = ModelFixture::count(model.selectedChatID);
    model.selectedChatID.set(latest.id);
    model.selectedChatID.set(stale.id);
    EXPECT_EQ(*notices, 1);

    // The most recently opened project without chats: selected, no chat.
    ModelFixture g;
    // `empty` was opened at 300 and `recent` at 200, so the project without chats wins. The chat
    // in `recent` must not be selected in its stead, or chat and project would disagree.
    g.store({recent, empty}, {stale});
    auto& second = g.start();
    EXPECT_EQ(second.selectedProject(), empty);
    EXPECT_FALSE(second.selectedChatID.get());
}

TEST(AppModel, ChatReportsAreStoredAndSavedOnlyWhenTheyChangeSomething) {
    ModelFixture f;
    auto project = f.project("shop", 100);
    // The last argument makes the chat an unstarted one; the report further down turns `started`
    // on together with the title.
    auto chat = ModelFixture::chat(project, "New chat", 10, false);
    f.store({project}, {chat});
    auto& model = f.start();
    // Runs through the whole test: the equal report adds nothing, the new title and the added chat
    // add one each, and the orphan adds nothing, which gives the 2 at the end.
    auto changes = ModelFixture::count(model.workspace);
    auto written = inode(f.saveURL);

    model.chatChanged(chat);
    EXPECT_EQ(inode(f.saveURL), written) << "an equal report saves nothing";
    EXPECT_EQ(*changes, 0);

    auto titled = chat;
    titled.title = "Fix the cart";
    titled.started = true;
    // The id is known, so the report replaces the chat where it stands instead of adding a second
    // one.
    model.chatChanged(titled);
    EXPECT_EQ(model.workspace->chats, std::vector<Chat>{titled});
    EXPECT_EQ(f.saved().chats, std::vector<Chat>{titled});

    // An id the workspace doesn't hold, in a project it does hold: the chat is appended behind the
    // others.
    auto added = ModelFixture::chat(project, "From the phone", 20);
    model.chatChanged(added);
    EXPECT_EQ(f.saved().chats, (std::vector<Chat>{titled, added}));

    // Its project id is random and matches no project, so there is nowhere to put the chat and the
    // report is dropped.
    auto orphan = Chat::make(UUID::random(), UUID::random().lowercase(), "Elsewhere", Date::now());
    // Taken anew, because the two saves above have changed the file since the first number was
    // read.
    written = inode(f.saveURL);
    model.chatChanged(orphan);
    EXPECT_EQ(model.workspace->chats.size(), 2u);
    EXPECT_EQ(inode(f.saveURL), written);
    EXPECT_EQ(*changes, 2);
}

TEST(AppModel, NewChatReusesTheUnstartedChatOrMakesOneAndWithoutAProjectAsksForOne) {
    ModelFixture f;
    auto& model = f.start();
    // No folder is queued, so ScriptedDialogs records the request and answers at once as if the
    // chooser had been dismissed. Nothing is added, and the checks need no turn of the main loop.
    model.newChat();
    ASSERT_EQ(f.dialogs->requests.size(), 1u) << "no project: the folder chooser instead";
    EXPECT_EQ(f.dialogs->requests[0], AppModel::addProjectRequest);
    EXPECT_EQ(f.dialogs->requests[0].acceptLabel, "Add Project");
    EXPECT_EQ(f.dialogs->requests[0].message, "Pick a git repo. A project is always one repo.");
    EXPECT_TRUE(model.workspace->chats.empty());

    // Given a path, `addProject` has the project in place and selected when it returns, and the
    // next line relies on that. Without an argument it goes through the chooser and a look at the
    // folder, and its result has to be waited for.
    model.addProject(f.repository("shop"));
    auto project = *model.selectedProject();
    model.newChat();
    ASSERT_EQ(model.workspace->chats.size(), 1u);
    auto made = model.workspace->chats[0];
    EXPECT_EQ(model.selectedChatID.get(), made.id);
    EXPECT_EQ(made.title, "New chat");
    EXPECT_EQ(made.projectID, project.id);
    EXPECT_FALSE(made.started);
    EXPECT_EQ(made.createdAt, f.now);
    EXPECT_EQ(made.updatedAt, f.now);
    // Parsing the id and writing it out again in lower case must give the same text, which pins
    // the id to a lower-case UUID.
    EXPECT_EQ(made.id, UUID::parse(made.id)->lowercase());
    EXPECT_EQ(f.saved().chats, std::vector<Chat>{made});

    // Again: the same unstarted chat, nothing written.
    model.selectedChatID.set(std::nullopt);
    auto written = inode(f.saveURL);
    model.newChat();
    // The selection was cleared before the call, so the id has to come from a search of the
    // project's chats for an unstarted one, not from what was selected.
    EXPECT_EQ(model.selectedChatID.get(), made.id);
    EXPECT_EQ(model.workspace->chats.size(), 1u);
    EXPECT_EQ(inode(f.saveURL), written);
}

TEST(AppModel, AddingAProjectTakesTheWholeRepositoryOrOffersGitInit) {
    ModelFixture f;
    auto& model = f.start();
    auto repo = f.repository("shop");
    std::filesystem::create_directories(repo / "src/cart");

    // A folder inside a repository adds the repository, opened and selected, with its
    // support folder excluded from git.
    f.now = Date::fromUnix(1'750'000'100);
    // ScriptedDialogs hands out queued folders from the front, one for each chooser, so a folder
    // is queued just before the call that is to receive it.
    f.dialogs->folders.push_back(repo / "src/cart");
    model.addProject();
    ASSERT_TRUE(runLoopUntil([&] { return model.workspace->projects.size() == 1; }));
    settle(repo);
    // A folder that answered says nothing of waiting.
    EXPECT_TRUE(f.clock.fire(Toolbox::folderPatience));
    EXPECT_FALSE(model.toast.get());
    auto shop = model.workspace->projects[0];
    EXPECT_EQ(shop.path, repo.string());
    EXPECT_EQ(shop.name, "shop");
    EXPECT_EQ(shop.addedAt, f.now);
    EXPECT_EQ(model.selectedProjectID.get(), shop.id);
    EXPECT_FALSE(model.selectedChatID.get());
    EXPECT_EQ(f.saved(), model.workspace.get());
    EXPECT_TRUE(std::filesystem::is_directory(repo / ".lumbra"));
    EXPECT_NE(readFile(repo / ".git/info/exclude").find(".lumbra/"), std::string::npos);
    EXPECT_TRUE(f.dialogs->questions.empty());

    // The same repository again, through another subfolder: selected, not added twice.
    auto other = f.repository("blog");
    // Moves the selection to "blog". Without this the wait below, for `shop` to be selected, would
    // be met before the second add had done anything.
    model.addProject(other);
    f.now = Date::fromUnix(1'750'000'200);
    f.dialogs->folders.push_back(repo / "src");
    model.addProject();
    ASSERT_TRUE(runLoopUntil([&] { return model.selectedProjectID.get() == shop.id; }));
    EXPECT_EQ(model.workspace->projects.size(), 2u);
    // The clock was moved on by 100 seconds before this add, so equal times show that choosing a
    // known repository again renews when it was opened.
    EXPECT_EQ(model.selectedProject()->openedAt, f.now);

    // A plain folder: the question; "Cancel" changes nothing.
    auto plain = f.home.path() / "notes";
    std::filesystem::create_directories(plain);
    f.dialogs->folders.push_back(plain);
    f.dialogs->confirmations.push_back(false);
    // A copy of the whole workspace, so that the check after "Cancel" covers the selection of
    // projects, their times and the chats in one comparison.
    auto before = model.workspace.get();
    model.addProject();
    // The question is recorded and answered in the same call, so once it shows in the list the
    // "Cancel" has been handed to the model too.
    ASSERT_TRUE(runLoopUntil([&] { return f.dialogs->questions.size() == 1; }));
    EXPECT_EQ(f.dialogs->questions[0].message, "\u201Cnotes\u201D isn't a git repo");
    EXPECT_EQ(f.dialogs->questions[0].detail, "A project is always one repo. Make this folder one with git init?");
    EXPECT_EQ(f.dialogs->questions[0].confirmLabel, "Run git init");
    EXPECT_EQ(f.dialogs->questions[0].cancelLabel, "Cancel");
    EXPECT_EQ(model.workspace.get(), before);
    EXPECT_FALSE(std::filesystem::exists(plain / ".git"));
    EXPECT_FALSE(model.alert.get());

    // "Run git init": the folder becomes a repository and the project.
    f.dialogs->folders.push_back(plain);
    f.dialogs->confirmations.push_back(true);
    model.addProject();
    // The third project after "shop" and "blog". It appears once the folder has been looked at,
    // the question answered and git has run, each of which may take turns of the main loop.
    ASSERT_TRUE(runLoopUntil([&] { return model.workspace->projects.size() == 3; }));
    EXPECT_TRUE(std::filesystem::is_directory(plain / ".git"));
    EXPECT_EQ(model.selectedProject()->path, plain.string());
    EXPECT_EQ(model.selectedProject()->name, "notes");

    // Dismissing the chooser does nothing; git that can't run in a folder gone meanwhile
    // is the alert.
    model.addProject();
    // Checked without waiting: with no folder queued the chooser answers nothing straight away,
    // and no look at a folder is begun.
    EXPECT_EQ(model.workspace->projects.size(), 3u);
    // This folder is never created. It counts as no repository, the question gets its "yes", and
    // `git init` then has no folder to run in.
    f.dialogs->folders.push_back(f.home.path() / "vanished");
    f.dialogs->confirmations.push_back(true);
    model.addProject();
    ASSERT_TRUE(runLoopUntil([&] { return model.alert.get().has_value(); }));
    EXPECT_TRUE(model.alert.get()->starts_with("git init failed: ")) << *model.alert.get();
    EXPECT_EQ(model.workspace->projects.size(), 3u);
}

// The folder chosen doesn't answer (a network mount gone away): the main loop goes on,
// a toast says the app waits for it, and the project is added, its support folder made,
// once the folder answers.
TEST(AppModel, AFolderThatDoesntAnswerIsAddedOnceItDoes) {
    ModelFixture f;
    auto& model = f.start();
    TempDir scratch;
    auto mounted = f.home.path() / "mounted";
    HungFolder hung(mounted, scratch.path());
    // The repository is made through `source`, the side of the folder that does answer. Going
    // through `mounted` here would wait on the hung folder before the test had begun.
    std::filesystem::create_directories(hung.source() / "shop");
    RepoCheck::initialize(hung.source() / "shop");

    // If the main loop does get stuck on the folder, the watch releases it, so the test ends with
    // a failed check rather than hanging.
    MainLoopWatch loop([&] { hung.release(); });
    f.dialogs->folders.push_back(mounted / "shop");
    model.addProject();
    // `fire` gives false until the model has set its patience timer, so asking again and again
    // both waits for the timer and runs it. The second condition ends the wait if the loop was
    // held up.
    ASSERT_TRUE(runLoopUntil([&] { return f.clock.fire(Toolbox::folderPatience) || loop.heldUp(); }));
    ASSERT_FALSE(loop.heldUp()) << "the main loop waited for the folder";
    EXPECT_EQ(model.toast.get(), AppModel::folderWaitToast(mounted / "shop"));
    EXPECT_TRUE(model.workspace->projects.empty());

    hung.release();
    ASSERT_TRUE(runLoopUntil([&] { return model.workspace->projects.size() == 1; }));
    // The project keeps the path the user chose, under `mounted`, not the one behind it that the
    // test used to fill the folder.
    EXPECT_EQ(model.selectedProject()->path, (mounted / "shop").string());
    settle(mounted / "shop");
    EXPECT_TRUE(std::filesystem::is_directory(hung.source() / "shop/.lumbra"));
}

TEST(AppModel, RemovingAProjectOrDeletingAChatClosesItsChatsAndMovesTheSelection) {
    ModelFixture f;
    auto shop = f.project("shop", 300), blog = f.project("blog", 200), docs = f.project("docs", 100);
    auto cart = ModelFixture::chat(shop, "cart", 30), checkout = ModelFixture::chat(shop, "checkout", 20);
    auto post = ModelFixture::chat(blog, "post", 10), draft = ModelFixture::chat(blog, "draft", 40);
    // Stored in an order that differs from the order of opening, so picking the first project in
    // the list would select `docs` and be caught by the check after start-up.
    f.store({docs, shop, blog}, {cart, checkout, post, draft});
    auto& model = f.start();
    ASSERT_EQ(model.selectedChat(), cart);
    // Gives the chat a mirror and, on the next line, a status, so that removing the project has
    // something to clear away in both places.
    model.agent().mirror(cart, shop);
    model.agent().statuses.change([&](auto& all) { all[cart.id] = ChatStatus::working; });
    auto statusNotices = ModelFixture::count(model.agent().statuses);

    // The selected project goes: its chats close, newest first; the most recently opened
    // remaining project and its latest chat are selected.
    model.removeProject(shop.id);
    // Newest first by the chats' times: `cart` at 30, then `checkout` at 20.
    EXPECT_EQ(closedChats(model.agent()), (std::vector<std::string>{cart.id, checkout.id}));
    EXPECT_FALSE(model.agent().mirrors().contains(cart.id));
    EXPECT_FALSE(model.agent().statuses->contains(cart.id));
    EXPECT_GE(*statusNotices, 2);
    // Of the projects left, `blog` was opened at 200 and `docs` at 100; within `blog`, `draft` at
    // 40 comes before `post` at 10.
    EXPECT_EQ(model.selectedProjectID.get(), blog.id);
    EXPECT_EQ(model.selectedChatID.get(), draft.id);
    EXPECT_EQ(f.saved().projects, (std::vector<Project>{docs, blog}));
    EXPECT_EQ(f.saved().chats, (std::vector<Chat>{post, draft}));
    EXPECT_TRUE(std::filesystem::exists(shop.path)) << "files on disk stay";

    // A chat that isn't selected goes: the selection stays.
    model.deleteChat(post);
    EXPECT_EQ(model.selectedChatID.get(), draft.id);
    EXPECT_EQ(closedChats(model.agent()).back(), post.id);
    // The selected one goes: the project's latest chat is selected, or none.
    model.deleteChat(draft);
    // `post` went in the step before, so with `draft` gone the project has no chat left to fall
    // back on.
    EXPECT_FALSE(model.selectedChatID.get());
    EXPECT_TRUE(f.saved().chats.empty());
    // A report the agent sent before it heard of the deletion doesn't bring it back.
    auto late = draft;
    late.title = "Renamed by the agent";
    // The project is still there and the chat's id is not, just as for a chat newly made
    // elsewhere, which would be added. The model therefore has to remember which chats it deleted
    // and drop reports about them.
    model.chatChanged(late);
    EXPECT_TRUE(model.workspace->chats.empty());
    EXPECT_TRUE(f.saved().chats.empty());

    // A project that isn't selected goes: the selection stays; the last one: nothing.
    model.removeProject(docs.id);
    EXPECT_EQ(model.selectedProjectID.get(), blog.id);
    model.removeProject(blog.id);
    // `docs` went a moment ago, so removing `blog` leaves no project to move to, and both
    // selections end up empty.
    EXPECT_FALSE(model.selectedProjectID.get());
    EXPECT_FALSE(model.selectedChatID.get());
    EXPECT_TRUE(f.saved().projects.empty());
}

TEST(AppModel, ASaveThatFailsIsTheAlertAndTheChangeStays) {
    ModelFixture f;
    // A plain file takes the place of the folder the workspace would be saved in, so the save
    // fails whatever rights the test runs with. The path has to be set before the model starts.
    writeFile(f.home.path() / "blocked", "a file where the folder should be");
    f.saveURL = f.home.path() / "blocked/workspace.json";
    auto& model = f.start();
    model.addProject(f.repository("shop"));
    ASSERT_TRUE(model.alert.get());
    EXPECT_TRUE(model.alert.get()->starts_with("Couldn't save: ")) << *model.alert.get();
    // Some text must follow the prefix, so the alert also gives the reason for the failure.
    EXPECT_GT(model.alert.get()->size(), std::string("Couldn't save: ").size());
    EXPECT_EQ(model.workspace->projects.size(), 1u);
    EXPECT_TRUE(model.selectedProject());
}

TEST(AppModel, AToastStaysItsTimeAndAnOlderTimerLeavesANewerToastAlone) {
    ModelFixture f;
    auto& model = f.start();
    // Picks by delay, so timers of other lengths are left alone, and of two toast timers the older
    // one runs first.
    auto fireToastTimer = [&] { return f.clock.fire(2500ms); };
    model.showToast("Copied A to shop");
    model.showToast("Copied B to shop");
    EXPECT_EQ(model.toast.get(), "Copied B to shop");
    // This is the timer of toast A, which B has already replaced. It must see that the toast shown
    // is no longer its own; the second firing is B's and clears it.
    ASSERT_TRUE(fireToastTimer());
    EXPECT_EQ(model.toast.get(), "Copied B to shop");
    ASSERT_TRUE(fireToastTimer());
    EXPECT_FALSE(model.toast.get());

    // A model gone before its toast timer: nothing happens.
    model.showToast("Late");
    // The clock belongs to the fixture and outlives the model, so the timer's call is still
    // waiting and must cope with the model being gone. `model` refers to nothing from here on.
    f.model.reset();
    EXPECT_TRUE(fireToastTimer());
}

TEST(AppModel, AProjectShowsTheMostUrgentStatusOfItsChats) {
    ModelFixture f;
    auto shop = f.project("shop", 100);
    auto a = ModelFixture::chat(shop, "a", 1), b = ModelFixture::chat(shop, "b", 2);
    f.store({shop}, {a, b});
    auto& model = f.start();
    // Writes the status straight into the agent client's table, so no agent is needed to report
    // it.
    auto set = [&](const Chat& chat, ChatStatus status) {
        model.agent().statuses.change([&](auto& all) { all[chat.id] = status; });
    };
    // Neither chat has an entry in the table yet, and a chat without one counts as idle.
    EXPECT_EQ(model.status(shop), ChatStatus::idle);
    set(a, ChatStatus::working);
    EXPECT_EQ(model.status(shop), ChatStatus::working);
    set(b, ChatStatus::asking);
    // `a` is still working here, so this shows that asking outranks working and not merely that
    // the latest change wins.
    EXPECT_EQ(model.status(shop), ChatStatus::asking);
    set(a, ChatStatus::idle);
    set(b, ChatStatus::idle);
    EXPECT_EQ(model.status(shop), ChatStatus::idle);
    // A project the workspace doesn't hold has no chats to look at and gives idle too.
    EXPECT_EQ(model.status(f.project("empty", 1)), ChatStatus::idle);
}

TEST(AppModel, EachProjectHasOneToolboxForTheLifeOfTheApp) {
    ModelFixture f;
    auto& model = f.start();
    auto shop = f.addRepository("shop", {"Home", "Cart"});
    std::filesystem::path repo = shop.path;
    auto& toolbox = model.toolbox(shop);
    EXPECT_EQ(&model.toolbox(shop), &toolbox);
    // The canvases were named as Home, Cart; the tabs come out as Cart, Home, with the first of
    // them in front.
    EXPECT_EQ(toolbox.tabs.get(), (std::vector<ToolboxTab>{ToolboxTab::canvas("Cart"), ToolboxTab::canvas("Home")}));
    EXPECT_EQ(toolbox.front.get(), ToolboxTab::canvas("Cart"));

    model.removeProject(shop.id);
    // References handed out earlier stay good because a removed project's toolbox is not
    // destroyed. That also gives the last check its meaning: while the old toolbox lives, a new
    // one can't share its address.
    EXPECT_EQ(&model.toolbox(shop), &toolbox) << "kept after removal";
    model.addProject(repo);
    EXPECT_NE(&model.toolbox(*model.selectedProject()), &toolbox) << "a new project id, a new toolbox";
}

TEST(AppModel, BrowserCommandsRunInTheToolboxOfTheProjectAtThatPath) {
    ModelFixture f;
    auto shop = f.project("shop", 100);
    f.store({shop}, {});
    auto& model = f.start();
    auto& toolbox = model.toolbox(shop);
    std::vector<BrowserResult> answers;
    // Relies on the answer being given before `runBrowserCommand` returns. An answer that came
    // later would leave `back` with the previous command's result, or with an empty list on the
    // first call.
    auto run = [&](BrowserCommand command, const std::string& path) {
        model.runBrowserCommand(command, path, [&](BrowserResult result) { answers.push_back(std::move(result)); });
        return answers.back();
    };

    EXPECT_EQ(run({BrowserCommand::Eval{"document.title"}}, shop.path).text, "eval document.title");
    EXPECT_EQ(run({BrowserCommand::Screenshot{}}, shop.path).text, "screenshot");
    EXPECT_TRUE(toolbox.tabs->empty()) << "eval and screenshot don't show the tab";
    EXPECT_EQ(run({BrowserCommand::Open{"3000"}}, shop.path).text, "open 3000");
    EXPECT_EQ(toolbox.front.get(), ToolboxTab::browser());
    EXPECT_EQ(run({BrowserCommand::Close{}}, shop.path), (BrowserResult{"Closed the browser.", std::nullopt, std::nullopt}));
    EXPECT_TRUE(toolbox.tabs->empty());
    // Closing a browser that is already closed gives the same answer, not an error.
    EXPECT_EQ(run({BrowserCommand::Close{}}, shop.path).text, "Closed the browser.");

    // Paths compare as exact text.
    EXPECT_EQ(run({BrowserCommand::Open{"3000"}}, shop.path + "/"),
              (BrowserResult{std::nullopt, std::nullopt, "Lumbra has no project at " + shop.path + "/."}));
    // Neither the two closes nor the command for the unknown path is in the record, so three of
    // the six commands got as far as the page.
    EXPECT_EQ(f.browserCalls, (std::vector<std::string>{"eval document.title", "screenshot", "open 3000"}));
}

TEST(AppModel, TheBrowserRoundTripThroughTheAgentSocket) {
    ModelFixture f;
    auto shop = f.project("shop", 100);
    f.store({shop}, {});
    // Has to be listening before the model starts, since the connection taken from `next` below is
    // the one the model makes.
    TestListener listener;
    auto& model = f.start();
    AgentEnd end(listener.next());
    ASSERT_TRUE(runLoopUntil([&] { return model.agent().isConnected.get(); }));
    end.send(AgentEvent{AgentEvent::Browser{"b-1", shop.path, BrowserCommand{BrowserCommand::Open{"localhost:3000"}}}});
    // A command for a path without a project is still answered, under its own id, so the side that
    // asked is not left waiting.
    end.send(AgentEvent{AgentEvent::Browser{"b-2", "/nowhere", BrowserCommand{BrowserCommand::Screenshot{}}}});
    ASSERT_TRUE(runLoopUntil([&] { return end.all<AgentRequest::BrowserResult>().size() == 2; }));
    auto results = end.all<AgentRequest::BrowserResult>();
    EXPECT_EQ(results[0], (AgentRequest::BrowserResult{"b-1", {"open localhost:3000", std::nullopt, std::nullopt}}));
    EXPECT_EQ(results[1], (AgentRequest::BrowserResult{
                              "b-2", {std::nullopt, std::nullopt, "Lumbra has no project at /nowhere."}}));
    EXPECT_EQ(model.toolbox(shop).front.get(), ToolboxTab::browser());
}

TEST(AppModel, APlanAskedForOpensItsTabAndIsFoundAgainByItsFile) {
    ModelFixture f;
    // `shop`, opened last, is the selected project, while the chat belongs to `blog`. The plan's
    // tab must go to the chat's project and leave the selection alone.
    auto shop = f.project("shop", 200), blog = f.project("blog", 100);
    auto chat = ModelFixture::chat(blog, "plan it", 10);
    f.store({shop, blog}, {chat});
    auto& model = f.start();
    auto request = planRequest("perm-7", "# Plan: Checkout flow\n\nSteps");

    model.planAsked(chat.id, request);
    // The file name is made from the plan's heading: "# Plan: Checkout flow" loses its "Plan:",
    // and the rest becomes `checkout-flow.md`.
    EXPECT_EQ(model.toolbox(blog).front.get(), ToolboxTab::plan("checkout-flow.md"));
    EXPECT_EQ(model.selectedProjectID.get(), shop.id) << "nothing else is selected";
    // Not a plan, or a chat the workspace doesn't hold: ignored.
    model.planAsked(chat.id, {"x", "Bash", JSONValue::object({{"plan", "# Other"}}), std::nullopt, std::nullopt});
    model.planAsked("no-such-chat", planRequest("y", "# Stray"));
    EXPECT_EQ(model.toolbox(blog).tabs->size(), 1u);

    // The path is worked out from the plan's text in the same way as the tab's name, which is what
    // lets a file be matched to a waiting request.
    auto file = ProjectFolder(blog.path).planFile(*request.plan());
    EXPECT_FALSE(model.pendingPlan(file)) << "no mirror holds it yet";
    // The search goes through the mirrors, so the chat needs one whose log holds the open
    // permission request before its plan can be found.
    auto mirror = model.agent().mirror(chat, blog);
    ChatLog log;
    log.apply(ClaudeEvent{ClaudeEvent::Permission{request}});
    mirror->load(ChatState{chat, true, true, std::nullopt}, log);
    auto pending = model.pendingPlan(file);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->mirror, mirror);
    EXPECT_EQ(pending->request, request);
    // The same plan text gives the same file name in `shop`, but under another folder, so the
    // match is on the full path.
    EXPECT_FALSE(model.pendingPlan(ProjectFolder(shop.path).planFile(*request.plan())));
}

TEST(AppModel, LibraryEntriesOpenInTheirProjectAndCopyWithAToastOrAnAlert) {
    ModelFixture f;
    auto& model = f.start();
    auto blog = f.addRepository("blog"), shop = f.addRepository("shop");
    ProjectFolder(blog.path).save("# Launch plan\n");
    // The same plan in both projects, so that a copy from `blog` to `shop` meets a name already
    // taken and becomes `launch-plan-2`. "docs" has no such plan: the name stays, and the toast
    // doesn't mention it.
    ProjectFolder(shop.path).save("# Launch plan\n");
    auto entry = Library::items(blog).front();

    model.open(entry);
    EXPECT_EQ(model.selectedProjectID.get(), blog.id);
    EXPECT_EQ(model.toolbox(blog).front.get(), ToolboxTab::plan("launch-plan.md"));

    model.copy(entry, shop);
    EXPECT_TRUE(runLoopUntil([&] { return model.toast.get() == "Copied Launch plan to shop as launch-plan-2"; }));
    model.copy(entry, f.addRepository("docs"));
    EXPECT_TRUE(runLoopUntil([&] { return model.toast.get() == "Copied Launch plan to docs"; }));

    // The entry was listed while the file existed; removing the file afterwards makes the copy
    // fail when it comes to read it.
    std::filesystem::remove(ProjectFolder(blog.path).plans() / "launch-plan.md");
    model.copy(entry, shop);
    ASSERT_TRUE(runLoopUntil([&] { return model.alert.get().has_value(); }));
    EXPECT_TRUE(model.alert.get()->starts_with("Couldn't copy Launch plan: ")) << *model.alert.get();
}

// The copied entry's folder doesn't answer: the main loop goes on, a toast says the copy
// waits, and the copy is made, and said, once the folder answers.
TEST(AppModel, ACopyFromAFolderThatDoesntAnswerIsMadeOnceItDoes) {
    ModelFixture f;
    auto& model = f.start();
    auto blog = f.addRepository("blog"), shop = f.addRepository("shop");
    ProjectFolder(blog.path).save("# Launch plan\n");
    // Listed before the folder is made to hang, since this call runs on the test's own thread and
    // would wait with it.
    auto entry = Library::items(blog).front();
    TempDir scratch;
    HungFolder hung(ProjectFolder(blog.path).plans(), scratch.path());
    // The hung folder now stands where the plans were, so the plan is written once more behind it,
    // to be there when the folder is released.
    writeFile(hung.source() / "launch-plan.md", "# Launch plan\n");

    MainLoopWatch loop([&] { hung.release(); });
    model.copy(entry, shop);
    ASSERT_TRUE(runLoopUntil([&] { return f.clock.fire(Toolbox::folderPatience) || loop.heldUp(); }));
    ASSERT_FALSE(loop.heldUp()) << "the main loop waited for the folder";
    EXPECT_EQ(model.toast.get(), AppModel::copyWaitToast("Launch plan"));

    hung.release();
    // The toast about waiting gives way to the one about the copy, and with no such plan in `shop`
    // the name stays as it was.
    ASSERT_TRUE(runLoopUntil([&] { return model.toast.get() == "Copied Launch plan to shop"; }));
    EXPECT_EQ(readFile(ProjectFolder(shop.path).plans() / "launch-plan.md"), "# Launch plan\n");
}

TEST(AppModel, DesigningAPlanSendsTheRequestForTheFrontCanvasToTheSelectedChat) {
    GtkSession::get();  // canvas sessions show their pages
    // Each design waits for its folder's listing, which comes, however slow the machine.
    ScopedEnv outboxWait{ChatOutbox::waitVariable, "600000"};
    ModelFixture f;
    auto& model = f.start();
    auto shop = f.addRepository("shop", {"Flows", "Screens"});
    std::filesystem::path repo = shop.path;
    auto& toolbox = model.toolbox(shop);
    toolbox.close(ToolboxTab::canvas("Flows"));
    toolbox.open(ToolboxTab::canvas("Flows"));  // now after Screens in tab order
    // With the library in front, no canvas is the front tab, and the design goes to the first
    // canvas in tab order. That is Screens; going by name or by what was opened last would give
    // Flows.
    toolbox.open(ToolboxTab::library());
    // The revision follows the boards in the folder, though the canvas's page never
    // showed them.
    writeFile(ProjectFolder(repo).canvases() / "Screens/R1A \u00b7 Hero.html", "<html></html>");
    // The highest revision on the boards is 2, so the prompt below asks for revision 3.
    writeFile(ProjectFolder(repo).canvases() / "Screens/R2 \u00b7 Hero.html", "<html></html>");

    auto planFile = ProjectFolder(repo).planFile("# Checkout");
    model.designPlan(planFile, "# Checkout");
    EXPECT_EQ(toolbox.front.get(), ToolboxTab::canvas("Screens"));
    ASSERT_TRUE(model.selectedChat()) << "a chat is made to send to";
    ASSERT_TRUE(runLoopUntil([&] { return model.agent().queued().size() == 2; }, eventWait));
    auto sent = model.agent().queued();  // the chat's open, then the text
    ASSERT_TRUE(sent[1].as<AgentRequest::Send>());
    EXPECT_EQ(sent[1].as<AgentRequest::Send>()->text,
              "Design the plan in " + planFile.string() + ": the screens it describes, one idea per board.\n\n" +
                  CanvasFiles::designPrompt("Screens", ".lumbra/canvas/Screens", 3));

    // No canvas open: one is made, named after the plan.
    toolbox.close(ToolboxTab::canvas("Screens"));
    toolbox.close(ToolboxTab::canvas("Flows"));
    model.designPlan(planFile, "# Plan: Returns\n");
    // The name comes from the heading, "# Plan: Returns", and not from the plan's file, which is
    // still the one for Checkout.
    ASSERT_TRUE(runLoopUntil([&] { return toolbox.front.get() == ToolboxTab::canvas("Returns"); }));
    EXPECT_TRUE(std::filesystem::is_directory(ProjectFolder(repo).canvases() / "Returns"));
    // One more than before: the chat is already open, so the second design adds a send and no
    // further open.
    ASSERT_TRUE(runLoopUntil([&] { return model.agent().queued().size() == 3; }, eventWait));
    EXPECT_TRUE(model.agent().queued()[2].as<AgentRequest::Send>()->text.ends_with(
        CanvasFiles::designPrompt("Returns", ".lumbra/canvas/Returns", 1)));

    // Without a project nothing happens.
    model.selectedProjectID.set(std::nullopt);
    model.designPlan(planFile, "# Checkout");
    EXPECT_EQ(model.agent().queued().size(), 3u);
}

// A design that has to make its canvas first holds its place in the chat from the click:
// a message sent after it leaves after it, and when the canvas can't be made the design
// is not sent, the chat says so, and the message behind it still goes.
TEST(AppModel, ADesignKeepsItsPlaceWhileItsCanvasIsMadeAndTellsTheChatWhenItCantBe) {
    GtkSession::get();  // canvas sessions show their pages
    ScopedEnv outboxWait{ChatOutbox::waitVariable, "600000"};
    ModelFixture f;
    auto& model = f.start();
    auto shop = f.addRepository("shop");
    auto blog = f.addRepository("blog");
    // A file where the canvases' folder belongs: no canvas can be made in it.
    writeFile(ProjectFolder(blog.path).canvases(), "not a folder");
    // `made` says whether the project's canvas folder lets a canvas be made, and with it whether
    // the design is expected to be sent.
    struct Case {
        Project project;
        bool made;
    };
    for (const auto& c : {Case{shop, true}, Case{blog, false}}) {
        SCOPED_TRACE(c.project.name);
        model.selectedProjectID.set(c.project.id);
        // With no chat selected the design has to make one, so each project gets a fresh chat with
        // an outbox of its own.
        model.selectedChatID.set(std::nullopt);
        auto planFile = ProjectFolder(c.project.path).planFile("# Returns");
        model.designPlan(planFile, "# Plan: Returns\n");
        ASSERT_TRUE(model.selectedChat()) << "a chat is made to send to";
        auto chatID = model.selectedChat()->id;
        // Sent before the main loop has turned again, so the canvas can't have been reported made
        // yet and the message has to queue behind the design.
        model.sendToSelectedChat("And the footer");
        // Goes by chat id, because the queue also holds the opens and, in the second round, the
        // sends of the first.
        auto sends = [&] {
            std::vector<std::string> texts;
            for (const auto& request : model.agent().queued())
                if (auto send = request.as<AgentRequest::Send>(); send && send->chatID == chatID) texts.push_back(send->text);
            return texts;
        };
        ASSERT_TRUE(runLoopUntil([&] { return sends().size() == (c.made ? 2u : 1u); }, eventWait));
        if (c.made) {
            EXPECT_TRUE(sends()[0].ends_with(CanvasFiles::designPrompt("Returns", ".lumbra/canvas/Returns", 1))) << sends()[0];
            EXPECT_EQ(sends()[1], "And the footer");
            EXPECT_TRUE(model.outbox.unsent(chatID).empty());
        } else {
            EXPECT_EQ(sends(), std::vector<std::string>{"And the footer"});
            // The design that lost its canvas is kept as unsent text, from which the chat can tell
            // the user what didn't go out.
            ASSERT_EQ(model.outbox.unsent(chatID).size(), 1u);
            EXPECT_TRUE(model.outbox.unsent(chatID)[0].starts_with("Design the plan in " + planFile.string()));
        }
        EXPECT_TRUE(model.outbox.waiting(chatID).empty());
    }
}

// The canvas folder answers well within the outbox's wait, but the main loop is busy
// until long after it, and then finds the wait's timer and the answer both due: the
// answer is used, and the chat tells of no design that left without its revision. The
// outbox's clock and timer are the test's, so the order is the same on any machine.
TEST(AppModel, ADesignTakesTheListingThatCameInTimeThoughTheLoopWasBusyPastTheWait) {
    GtkSession::get();  // canvas sessions show their pages
    constexpr auto wait = 3s;
    // Set before the fixture is made, so the model finds it from the start. The value is in
    // milliseconds, "3000", and has to agree with the delay given to `fire` below.
    ScopedEnv outboxWait{ChatOutbox::waitVariable, std::to_string(std::chrono::milliseconds(wait).count())};
    ModelFixture f;
    auto& model = f.start();
    auto shop = f.addRepository("shop", {"Screens"});
    writeFile(ProjectFolder(shop.path).canvases() / "Screens/R1 \u00b7 Hero.html", "<html></html>");
    auto& toolbox = model.toolbox(shop);
    toolbox.open(ToolboxTab::canvas("Screens"));
    auto planFile = ProjectFolder(shop.path).planFile("# Checkout");

    model.designPlan(planFile, "# Checkout");
    ASSERT_TRUE(model.selectedChat());
    // A folder's listings run in turn: once this one is done, the design's is.
    auto behind = std::make_shared<std::atomic<bool>>(false);
    // The callback sets the flag while the main loop stands still, so it runs on another thread
    // and the flag must be atomic. It is shared so that a callback that comes after the test has
    // given up still has something to write to.
    toolbox.canvasSession("Screens").listRevision(nullptr, [behind] { *behind = true; });
    // The main loop is held from here until the folder has answered...
    for (auto until = std::chrono::steady_clock::now() + eventWait;
         !*behind && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(*behind) << "the folder never answered";
    // ...and past the wait, whose timer then runs before the answer is handed over.
    f.steadyPass(wait + 1s);
    // The outbox's clock has been moved on by 4 seconds, past the wait of 3, so the timer really
    // finds its time over. The listing has arrived but not been handed over, and the timer must
    // leave room for it rather than send the design without it.
    ASSERT_TRUE(f.clock.fire(wait)) << "the design held no place in the outbox";

    ASSERT_TRUE(runLoopUntil([&] { return model.agent().queued().size() == 2; }, eventWait));
    const auto* design = model.agent().queued()[1].as<AgentRequest::Send>();
    ASSERT_TRUE(design);
    // The one board is R1, so a prompt for revision 2 proves that the listing was used.
    EXPECT_TRUE(design->text.ends_with(CanvasFiles::designPrompt("Screens", ".lumbra/canvas/Screens", 2)))
        << design->text;
    EXPECT_TRUE(model.outbox.unfilled(model.selectedChat()->id).empty());
}

TEST(AppModel, SendingToTheSelectedChatNeedsAProject) {
    ModelFixture f;
    auto& model = f.start();
    model.sendToSelectedChat("Look at this");
    EXPECT_EQ(f.dialogs->requests.size(), 1u);
    // The text is dropped when there is no project: the chooser was dismissed, and nothing is kept
    // to be sent later.
    EXPECT_TRUE(model.agent().queued().empty());

    model.addProject(f.repository("shop"));
    model.sendToSelectedChat("Look at this");
    model.sendToSelectedChat("And this");
    ASSERT_TRUE(model.selectedChat());
    auto chatID = model.selectedChat()->id;
    auto sent = model.agent().queued();
    // The first message makes the chat and opens it, the second finds it selected and open: one
    // open and two sends, in the order of the calls.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].as<AgentRequest::Open>()->chat.id, chatID);
    EXPECT_EQ(sent[1], (AgentRequest{AgentRequest::Send{chatID, "Look at this"}}));
    EXPECT_EQ(sent[2], (AgentRequest{AgentRequest::Send{chatID, "And this"}}));
}
