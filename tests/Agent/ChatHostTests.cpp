/*
 * Starts a real chat host on a Unix socket in an isolated home and checks what its clients get
 * back, from file modes and framing to browser calls, plan files and memory bounds. Host and
 * clients share the test's thread, so nothing moves until a test runs the loop through
 * `runLoopUntil`, `waitFor` or `sync`. `sync` is a round trip that also leaves a workspace event
 * in the client's list; once it returns, the host has dealt with what that client sent before. The
 * usual order is therefore send, sync or wait, then count events, and a check that something did
 * not happen needs that sync first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "Agent/AgentSocket.h"
#include "Agent/ChatHost.h"
#include "Chat/Workspace.h"
#include "common/AgentTestClient.h"
#include "common/OtherUser.h"
#include "common/RawSocket.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// A host listening on the agent socket of an isolated data folder.
struct HostFixture {
    // Declared before the host, so the isolated home exists when the socket path is worked out and
    // outlives the host on the way down.
    IsolatedHome home;
    ChatHost host;

    explicit HostFixture(std::chrono::milliseconds watchdog = 5s,
                         ChannelPeer::Channel::Limits limits = ChatHost::defaultChannelLimits()) {
        // Interval and limits are set before `start`, so the host never listens with values other
        // than those the test chose.
        host.watchdogInterval = watchdog;
        host.channelLimits = limits;
        host.start(AgentSocket::path(), false);
    }
    std::unique_ptr<AgentTestClient> connect() { return std::make_unique<AgentTestClient>(host.path()); }
};

// Only the id varies, because it is what pairs an answer with its call; the folder and script are
// merely carried along.
AgentRequest browserRequest(const std::string& id) {
    return AgentRequest{AgentRequest::Browser{id, "/home/me/shop", BrowserCommand{BrowserCommand::Eval{"return 1;"}}}};
}
AgentRequest browserAnswer(const std::string& id, const std::string& text) {
    // Only the text is filled in, so this is a successful answer; the host's own failures carry an
    // error and no text.
    BrowserResult result;
    result.text = text;
    return AgentRequest{AgentRequest::BrowserResult{id, result}};
}

// Lets the loop run for a while, for checks that something does not happen.
void idle(std::chrono::milliseconds time) { runLoopUntil([] { return false; }, time); }

bool isSocket(const std::filesystem::path& path) {
    // `lstat` does not follow links, so a link to a socket does not count, and a missing file
    // simply gives false.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

TEST(ChatHost, SocketIsPrivateAndOnlyItsOwnerConnects) {
    HostFixture fixture;
    const auto path = fixture.host.path();
    EXPECT_EQ(path, fixture.home.dataHome() / "Lumbra/agent.sock");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits, leaving the permissions alone to compare.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_TRUE(fixture.connect()->isReady());
    // Refusal can be tried only where the test is able to act as another user; elsewhere the mode
    // checks above are all that runs.
    if (canActAsOtherUser()) {
        EXPECT_FALSE(nobodyCanConnect(path));
        // Even with the folder opened up later, the socket's own mode keeps others out.
        chmod(path.parent_path().c_str(), 0755);
        EXPECT_FALSE(nobodyCanConnect(path));
    }
}

TEST(ChatHost, StartFailsClearlyAndStartsNothing) {
    IsolatedHome home;
    TempDir dir;
    test::writeFile(dir / "plain", "x");
    // The first path needs a folder where a plain file stands. The second is 132 bytes long (1 +
    // 120 + 11), more than the 108 that a Linux socket address holds.
    for (const auto& path : {dir / "plain/agent.sock", std::filesystem::path("/" + std::string(120, 'x') + "/agent.sock")}) {
        // A fresh host for each path, so one failed start cannot influence the next.
        ChatHost host;
        EXPECT_THROW(host.start(path, false), AgentSocketError) << path;
        EXPECT_FALSE(host.isListening());
    }
}

TEST(ChatHost, WatchdogListensAgainWhenTheSocketFileIsGone) {
    HostFixture fixture(20ms);
    const auto path = fixture.host.path();
    auto before = fixture.connect();

    // This removes the name only. The connection already made does not depend on it, which is why
    // `before` still answers below.
    std::filesystem::remove(path);
    ASSERT_TRUE(runLoopUntil([&] { return isSocket(path); }));
    auto after = fixture.connect();
    EXPECT_TRUE(after->isReady());
    after->sync();
    // The client connected before keeps working.
    before->sync();
    EXPECT_TRUE(before->isReady());
    // Its single `sync` accounts for the one workspace event: listening again sent it nothing
    // extra.
    EXPECT_EQ(before->count<AgentEvent::Workspace>(), 1u);

    // Another file put in the socket's place is left alone.
    test::writeFile(path.parent_path() / "other", "x");
    // The rename replaces the socket in one step. Removing it and then writing the file would
    // leave a gap in which the watchdog, ticking every 20 ms, could put a new socket there first.
    std::filesystem::rename(path.parent_path() / "other", path);
    // Long enough for about seven ticks of the 20 ms watchdog.
    idle(150ms);
    EXPECT_FALSE(isSocket(path));
    EXPECT_EQ(test::readFile(path), "x");
}

TEST(ChatHost, BrowserCallsGoFromMCPServersToTheAppAndBack) {
    HostFixture fixture;
    // This client becomes an MCP server in the host's eyes by making a browser call, and keeps
    // that role for the rest of the test.
    auto first = fixture.connect();

    // Alone: no app to carry the command out, so the call fails at once.
    first->send(browserRequest("1"));
    ASSERT_TRUE(first->waitFor<AgentEvent::BrowserResult>());
    auto failed = first->all<AgentEvent::BrowserResult>().front();
    EXPECT_EQ(failed.id, "1");
    EXPECT_EQ(failed.result.error, std::string(ChatHost::noAppError));
    EXPECT_FALSE(failed.result.text);

    auto app = fixture.connect();
    // A request of another kind does not turn its sender into an MCP server: call 2 below still
    // reaches this client.
    app->send(AgentRequest{AgentRequest::Remote{RemoteCommand{RemoteCommand::Status{}}}});
    auto second = fixture.connect();
    second->send(browserRequest("2"));
    ASSERT_TRUE(app->waitFor<AgentEvent::Browser>());
    // The event carries the same `Browser` value as the request, so the host must pass the call on
    // unchanged, id included.
    EXPECT_EQ(app->all<AgentEvent::Browser>().front(), std::get<AgentRequest::Browser>(browserRequest("2").value));
    // A client that asked for browser calls is an MCP server: it is sent none.
    first->sync();
    EXPECT_EQ(first->count<AgentEvent::Browser>(), 0u);

    // Only a client that was sent the call may answer it.
    first->send(browserAnswer("2", "forged"));
    // The order matters: the first sync makes sure the host has handled the forged answer, the
    // second that anything it passed on has reached the asker.
    first->sync();
    second->sync();
    EXPECT_EQ(second->count<AgentEvent::BrowserResult>(), 0u);
    EXPECT_EQ(fixture.host.pendingBrowserCalls(), 1u);

    app->send(browserAnswer("2", "42"));
    // By now call 2 has been settled by the answer before it, so this one finds nothing pending
    // and must go nowhere.
    app->send(browserAnswer("2", "late"));
    ASSERT_TRUE(second->waitFor<AgentEvent::BrowserResult>());
    app->sync();
    second->sync();
    ASSERT_EQ(second->count<AgentEvent::BrowserResult>(), 1u) << "the first answer wins";
    EXPECT_EQ(second->all<AgentEvent::BrowserResult>().front().result.text, "42");
    EXPECT_EQ(fixture.host.pendingBrowserCalls(), 0u);

    // With only MCP servers left, calls fail at once again.
    app->close();
    // The two left are `first` and `second`, both of which have made browser calls. Sending before
    // the app's departure is noticed could still route the call to it.
    ASSERT_TRUE(runLoopUntil([&] { return fixture.host.clientCount() == 2; }));
    second->send(browserRequest("3"));
    // Waits for two results in all, since the answer to call 2 is already in the list; the last
    // one then belongs to call 3.
    ASSERT_TRUE(second->waitFor<AgentEvent::BrowserResult>(2));
    EXPECT_EQ(second->all<AgentEvent::BrowserResult>().back().result.error, std::string(ChatHost::noAppError));
}

TEST(ChatHost, BrowserCallsEndWithTheClientsTheyConcern) {
    HostFixture fixture;
    auto app = fixture.connect();
    {
        SCOPED_TRACE("the asker leaves: its call is forgotten");
        auto mcp = fixture.connect();
        mcp->send(browserRequest("1"));
        ASSERT_TRUE(app->waitFor<AgentEvent::Browser>());
        EXPECT_EQ(fixture.host.pendingBrowserCalls(), 1u);
        mcp->close();
        // The host learns of the departure only when its loop runs, so the pending count has to be
        // waited for.
        ASSERT_TRUE(runLoopUntil([&] { return fixture.host.pendingBrowserCalls() == 0; }));
        // An answer to a forgotten call must be harmless; the sync after it shows that the host
        // and this client carry on.
        app->send(browserAnswer("1", "nobody waits"));
        app->sync();
    }
    {
        SCOPED_TRACE("the app leaves: the asker hears at once");
        auto mcp = fixture.connect();
        mcp->send(browserRequest("2"));
        // The count is over the client's whole life: call 1 from the block above was the first, so
        // this waits for the second.
        ASSERT_TRUE(app->waitFor<AgentEvent::Browser>(2));
        app->close();
        // The asker is still connected but cannot serve its own call, so losing the app leaves
        // nobody to wait for.
        ASSERT_TRUE(mcp->waitFor<AgentEvent::BrowserResult>());
        EXPECT_EQ(mcp->all<AgentEvent::BrowserResult>().front().result.error, std::string(ChatHost::noAppError));
        EXPECT_EQ(fixture.host.pendingBrowserCalls(), 0u);
    }
}

namespace {

// A workspace with two projects, files in and around their support folders, and
// links that lead out.
struct AdmissionFixture : HostFixture {
    TempDir dir;
    // These initialisers use `dir`, so it has to stay declared above them.
    std::filesystem::path p = dir / "p", q = dir / "q", r = dir / "r", outside = dir / "outside";

    // The base fixture is built first, so the host is already listening when these files appear.
    // That works because the workspace is read at each request and no client has connected yet.
    AdmissionFixture() {
        test::writeFile(p / ".lumbra/plans/a.md", "# A plan\n");
        // Shares its first letters with the support folder; comparing paths as plain text prefixes
        // would let it in.
        test::writeFile(p / ".lumbra-x/a.md", "sibling");
        test::writeFile(p / "secret.txt", "project secret");
        test::writeFile(q / ".lumbra/plans/q.md", "not in the workspace");
        test::writeFile(outside / "secret.txt", "outside secret");
        std::filesystem::create_directories(r);
        // Two ways out through links: one inside p's support folder, and below it r's support
        // folder being a link itself. The third link leads to p from elsewhere and is legitimate.
        std::filesystem::create_symlink(outside, p / ".lumbra/out");
        std::filesystem::create_symlink(outside, r / ".lumbra");
        std::filesystem::create_symlink(p, dir / "link-to-p");
        Workspace workspace;
        // Only p and r are listed. q has a proper support folder on disk but stays out, to show
        // that the workspace file decides.
        workspace.projects.push_back(Project::make(UUID::random(), "p", p.string(), Date::now()));
        workspace.projects.push_back(Project::make(UUID::random(), "r", r.string(), Date::now()));
        workspace.save(Workspace::defaultURL());
    }
};

}  // namespace

TEST(ChatHost, ReadFileAndWritePlanAdmission) {
    AdmissionFixture f;
    const auto plan = (f.p / ".lumbra/plans/a.md").string();
    struct Case {
        std::string path;
        bool admitted;
    };
    // Paths are judged by where they lead, not how they are spelled.
    // `.lumbra/plans/../../secret.txt` climbs from plans to `.lumbra` to p and ends at
    // `p/secret.txt`, outside the support folder, while `plans/../plans/./a.md` comes back to the
    // plan. The support folder itself is refused in all its spellings, as are relative and empty
    // paths. The last case hides a NUL after a valid plan: a C file call would stop there and open
    // the plan, so the whole string must be refused.
    const std::vector<Case> cases = {
        {plan, true},
        {(f.p / ".lumbra/plans/../plans/./a.md").string(), true},
        {(f.dir / "link-to-p/.lumbra/plans/a.md").string(), true},
        {(f.p / ".lumbra/new.md").string(), true},
        {(f.p / ".lumbra/../secret.txt").string(), false},
        {(f.p / ".lumbra/plans/../../secret.txt").string(), false},
        {(f.p / ".lumbra/out/secret.txt").string(), false},
        {(f.p / ".lumbra").string(), false},
        {(f.p / ".lumbra/").string(), false},
        {(f.p / ".lumbra/.").string(), false},
        {(f.p / ".lumbra-x/a.md").string(), false},
        {(f.q / ".lumbra/plans/q.md").string(), false},
        {(f.r / ".lumbra/secret.txt").string(), false},
        {"p/.lumbra/plans/a.md", false},
        {"", false},
        {plan + std::string(1, '\0') + "/../../../secret.txt", false},
    };
    for (const auto& c : cases) {
        auto admitted = ChatHost::admittedPath(c.path);
        EXPECT_EQ(admitted.has_value(), c.admitted) << c.path;
    }
    // The result has the link resolved, so later file access uses the real location. The
    // comparison relies on the temporary folder's own path holding no links.
    EXPECT_EQ(ChatHost::admittedPath((f.dir / "link-to-p/.lumbra/plans/a.md").string()), f.p / ".lumbra/plans/a.md")
        << "the canonical path";

    // Through the host: read replies always, with data only when admitted.
    auto phone = f.connect();
    // The index serves as the id, which lets the loop below match each answer to its case and
    // check the order too.
    for (std::size_t i = 0; i < cases.size(); ++i)
        phone->send(AgentRequest{AgentRequest::ReadFile{std::to_string(i), cases[i].path}});
    ASSERT_TRUE(phone->waitFor<AgentEvent::File>(cases.size()));
    auto files = phone->all<AgentEvent::File>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(files[i].id, std::to_string(i));
        EXPECT_EQ(files[i].path, cases[i].path) << "the path exactly as asked";
        // A new file that doesn't exist yet is admitted but has no data to read.
        bool readable = cases[i].admitted && cases[i].path.find("new.md") == std::string::npos;
        EXPECT_EQ(files[i].data.has_value(), readable) << cases[i].path;
    }
    EXPECT_EQ(files[0].data, (Bytes{'#', ' ', 'A', ' ', 'p', 'l', 'a', 'n', '\n'}));

    struct Write {
        std::filesystem::path path;
        bool written;
    };
    // A write needs an admitted path, a folder that already exists and the ending `.md` in lower
    // case, so `c.MD` fails on its ending alone and `missing/e.md` on its folder.
    for (const auto& w : std::vector<Write>{
             {f.p / ".lumbra/plans/a.md", true},
             {f.p / ".lumbra/plans/b.md", true},
             {f.p / ".lumbra/plans/c.MD", false},
             {f.p / ".lumbra/plans/d.txt", false},
             {f.p / ".lumbra/missing/e.md", false},
             {f.p / ".lumbra/out/f.md", false},
             {f.p / ".lumbra-x/g.md", false},
             {f.q / ".lumbra/plans/h.md", false},
         })
        phone->send(AgentRequest{AgentRequest::WritePlan{w.path.string(), "written " + w.path.filename().string()}});
    // Writes send no reply, so this round trip is the only sign that they have been dealt with.
    phone->sync();
    EXPECT_EQ(test::readFile(f.p / ".lumbra/plans/a.md"), "written a.md");
    EXPECT_EQ(test::readFile(f.p / ".lumbra/plans/b.md"), "written b.md");
    // Looks where a wrong write would have landed: `out/f.md` would appear in the outside folder
    // through the link, and `missing` must not have been created as a folder.
    for (const auto& missing : {f.p / ".lumbra/plans/c.MD", f.p / ".lumbra/plans/d.txt", f.p / ".lumbra/missing",
                                f.outside / "f.md", f.p / ".lumbra-x/g.md", f.q / ".lumbra/plans/h.md"})
        EXPECT_FALSE(std::filesystem::exists(missing)) << missing;
    EXPECT_EQ(phone->count<AgentEvent::File>(), cases.size()) << "writePlan never replies";
}

TEST(ChatHost, WorkspaceAndLibraryAreReadAfresh) {
    AdmissionFixture f;
    auto phone = f.connect();
    phone->send(AgentRequest{AgentRequest::Workspace{}});
    phone->send(AgentRequest{AgentRequest::Library{}});
    // Answers come in the order asked, so once the library is here the workspace event before it
    // is too.
    ASSERT_TRUE(phone->waitFor<AgentEvent::Library>());
    EXPECT_EQ(phone->all<AgentEvent::Workspace>().front().workspace, Workspace::load(Workspace::defaultURL()));
    auto entries = phone->all<AgentEvent::Library>().front().entries;
    // Just p's plan: q is not in the workspace, r's support folder is a link, and `.lumbra-x` is
    // no support folder.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().name, "a.md");

    std::filesystem::remove(Workspace::defaultURL());
    phone->send(AgentRequest{AgentRequest::Library{}});
    ASSERT_TRUE(phone->waitFor<AgentEvent::Library>(2));
    EXPECT_TRUE(phone->all<AgentEvent::Library>().back().entries.empty());
    phone->sync();
    // The event comes from the `sync` just above: a workspace file that is gone reads as an empty
    // workspace, not as an error or the earlier contents.
    EXPECT_EQ(phone->all<AgentEvent::Workspace>().back().workspace, Workspace{});
}

TEST(ChatHost, RequestsNamingAChatByAnIdThatIsNoUUIDAreDropped) {
    HostFixture fixture;
    const auto project = Project::make(UUID::random(), "p", (fixture.home.path() / "p").string(), Date::now());
    Workspace workspace;
    workspace.projects.push_back(project);
    for (const char* id : {"../../../../tmp/evil", "", "not-a-uuid"})
        workspace.chats.push_back(Chat::make(project.id, id, "New chat", Date::now()));
    // The chats are stored as well, so a send could find their records. The refusals below are
    // then due to the ids, not to the chats being unknown.
    workspace.save(Workspace::defaultURL());

    auto app = fixture.connect();
    for (const auto& chat : workspace.chats) {
        app->send(AgentRequest{AgentRequest::Open{project, chat}});
        app->send(AgentRequest{AgentRequest::Send{chat.id, "hello"}});
        app->send(AgentRequest{AgentRequest::SetPlanMode{chat.id, true}});
        app->send(AgentRequest{AgentRequest::Close{chat.id}});
    }
    // All twelve requests are dropped without a reply, so only this round trip shows that they
    // were handled before the counts are checked.
    app->sync();
    EXPECT_EQ(app->count<AgentEvent::Snapshot>(), 0u);
    EXPECT_EQ(app->count<AgentEvent::Status>(), 0u);
    for (const auto& chat : workspace.chats) EXPECT_EQ(fixture.host.runFor(chat.id), nullptr);
}

namespace {

// A raw client socket, so the test decides exactly which bytes the host reads when.
class RawClient {
public:
    // The socket is non-blocking because the host runs on this same thread: a blocking send or
    // read would stop the loop that has to serve it, and the test would hang.
    explicit RawClient(const std::filesystem::path& path) : fd_(connectUnix(path)) {
        EXPECT_GE(fd_, 0);
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { ::close(fd_); }

    // Writes what the socket takes now; the rest is lost.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            // Without `MSG_NOSIGNAL`, writing to a connection the host has closed would raise
            // SIGPIPE and end the test process.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Writes everything, letting the host's loop run while the socket is full; false when
    // the host closed the connection first.
    bool writeAll(std::string_view bytes) {
        // The view shrinks across turns of the loop, so the caller's bytes must live until this
        // returns. `errno` is looked at only while bytes remain, just after a failed send: a full
        // socket means try again, another error ends the wait. The final test of `bytes` then
        // tells success from a closed connection or a timeout.
        return runLoopUntil([&] {
            for (ssize_t n; !bytes.empty() && (n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL)) > 0;)
                bytes.remove_prefix(static_cast<std::size_t>(n));
            return bytes.empty() || (errno != EAGAIN && errno != EINTR);
        }) && bytes.empty();
    }
    // Reads what has come while the host's loop runs, until `count` lines or the end.
    std::vector<std::string> lines(std::size_t count, std::chrono::milliseconds timeout = eventWait) {
        // Lines are counted since the connection was made and are never taken out, so `lines(4)`
        // after `lines(3)` waits for one more. On a timeout the result is shorter, and it can be
        // longer than asked.
        runLoopUntil(
            [&] {
                pump();
                return complete() >= count || ended_;
            },
            timeout);
        std::vector<std::string> out;
        // A tail without its newline is left out, but stays in the buffer until the rest arrives.
        for (std::size_t start = 0, end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(buffer_.substr(start, end - start));
        return out;
    }
    bool ended() {
        // Keeps reading while it waits, so replies sent before the close are not lost and the end
        // can be reached behind them.
        runLoopUntil([&] {
            pump();
            return ended_;
        });
        return ended_;
    }

private:
    int fd_;
    std::string buffer_;
    bool ended_ = false;

    void pump() {
        char chunk[65536];
        // Zero is the host's orderly close and the only thing that sets `ended_`. A negative
        // result, normally an empty socket, just ends this round.
        for (ssize_t n; (n = recv(fd_, chunk, sizeof(chunk), 0)) != 0;) {
            if (n < 0) return;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        ended_ = true;
    }
    std::size_t complete() const { return static_cast<std::size_t>(std::count(buffer_.begin(), buffer_.end(), '\n')); }
};

}  // namespace

TEST(ChatHost, FramingOfRequests) {
    auto limits = ChatHost::defaultChannelLimits();
    limits.maxLineBytes = 4096;
    HostFixture fixture(5s, limits);
    const std::string ask = R"({"workspace":{}})";
    RawClient client(fixture.host.path()), other(fixture.host.path());

    // Split across reads, CRLF, empty and undecodable lines, many lines in one read.
    client.write(ask.substr(0, 5));
    // The wait does two things: it shows that half a request gets no answer, and it lets the host
    // read that half on its own, so the split is real.
    EXPECT_TRUE(client.lines(1, 100ms).empty());
    // The first bytes complete the split request, with CRLF. Two empty lines, `garbage` and the
    // wrongly capitalised key earn nothing, two more requests follow, and the start of a fourth
    // stays unfinished: three replies in all.
    client.write(ask.substr(5) + "\r\n\n\ngarbage\n{\"Workspace\":{}}\n" + ask + "\n" + ask + "\n{\"workspa");
    auto replies = client.lines(3);
    ASSERT_EQ(replies.size(), 3u);
    for (const auto& reply : replies) EXPECT_EQ(reply, R"({"workspace":{"_0":{"chats":[],"projects":[]}}})");
    client.write("ce\":{}}\n");
    EXPECT_EQ(client.lines(4).size(), 4u) << "the tail joins the next read";

    // A line over the bound closes only that connection.
    client.write(std::string(5000, 'x'));
    EXPECT_TRUE(client.ended());
    other.write(ask + "\n");
    EXPECT_EQ(other.lines(1).size(), 1u);
    EXPECT_TRUE(runLoopUntil([&] { return fixture.host.clientCount() == 1; }));
}

TEST(ChatHost, AClientThatStopsReadingIsClosedAndTheOthersGoOn) {
    auto limits = ChatHost::defaultChannelLimits();
    limits.maxQueuedBytes = 64 << 10;
    limits.stalledAfter = 0ms;  // over the bound, it has stopped reading at once
    HostFixture fixture(5s, limits);
    RawClient stalled(fixture.host.path());  // counts as the app, and never reads
    auto mcp = fixture.connect();
    // Both must be known to the host first; otherwise the first call could find no app and fail
    // before anything is queued.
    ASSERT_TRUE(runLoopUntil([&] { return fixture.host.clientCount() == 2; }));

    const std::string script(16 << 10, 'x');
    std::size_t sent = 0;
    // The kernel's socket buffers fill before the host's own queue does, so the number of calls
    // needed is not fixed. The loop stops once the client is dropped; 2000 calls of 16 KiB, about
    // 31 MiB, are the ceiling.
    for (; sent < 2000 && fixture.host.clientCount() == 2; ++sent) {
        mcp->send(AgentRequest{AgentRequest::Browser{std::to_string(sent), "/p", BrowserCommand{BrowserCommand::Eval{script}}}});
        mcp->sync();
    }
    EXPECT_EQ(fixture.host.clientCount(), 1u) << "the stalled client was dropped";
    // Every call it was sent is answered at once rather than left to time out.
    ASSERT_TRUE(mcp->waitFor<AgentEvent::BrowserResult>(sent));
    for (const auto& result : mcp->all<AgentEvent::BrowserResult>())
        EXPECT_EQ(result.result.error, std::string(ChatHost::noAppError));
    EXPECT_EQ(fixture.host.pendingBrowserCalls(), 0u);
}

TEST(ChatHost, SpecialFilesInAProjectNeitherStallNorFloodIt) {
    AdmissionFixture f;
    // A cloned project can hold anything where plans should be: a FIFO nobody writes to,
    // a link to /dev/zero, a 3 GB file (sparse).
    const auto plans = f.p / ".lumbra/plans";
    // Opening a FIFO to read normally blocks until someone opens it to write, which would hold up
    // whoever reads the plans.
    ASSERT_EQ(::mkfifo((plans / "fifo.md").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", plans / "zero.md");
    test::writeFile(plans / "huge.md", "# Plan: Huge\n");
    // The title is written first and the file then stretched to 3,221,225,472 bytes without
    // filling the disk. The wide type is needed because 3 << 30 does not fit an int.
    std::filesystem::resize_file(plans / "huge.md", std::uintmax_t{3} << 30);

    auto phone = f.connect();
    auto app = f.connect();
    phone->send(AgentRequest{AgentRequest::Library{}});
    for (const char* name : {"fifo.md", "zero.md", "huge.md", "a.md"})
        phone->send(AgentRequest{AgentRequest::ReadFile{name, (plans / name).string()}});
    app->sync();  // served meanwhile
    ASSERT_TRUE(phone->waitFor<AgentEvent::File>(4));
    auto files = phone->all<AgentEvent::File>();
    // The first three answers, in request order, are the special files: each gets a reply, but
    // without data.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(files[i].data) << files[i].id;
    EXPECT_TRUE(files[3].data);
    std::map<std::string, std::optional<std::string>> titles;
    const auto library = phone->all<AgentEvent::Library>().at(0);
    // The FIFO is listed without a title. The huge file still has one, so its start was read even
    // though its data was refused above.
    for (const auto& entry : library.entries) titles[entry.name] = entry.title;
    // A link is no plan: the one to /dev/zero is listed nowhere.
    EXPECT_EQ(titles, (std::map<std::string, std::optional<std::string>>{
                          {"a.md", "A plan"}, {"fifo.md", std::nullopt}, {"huge.md", "Huge"}}));

    // The workspace file itself replaced by a FIFO, then by a link to /dev/zero.
    std::filesystem::remove(Workspace::defaultURL());
    ASSERT_EQ(::mkfifo(Workspace::defaultURL().c_str(), 0600), 0);
    phone->send(AgentRequest{AgentRequest::Library{}});
    phone->sync();
    // A workspace file that is not a regular file counts as empty, and the answer must come at
    // once instead of waiting on the FIFO.
    EXPECT_EQ(phone->all<AgentEvent::Workspace>().back().workspace, Workspace{});
    std::filesystem::remove(Workspace::defaultURL());
    std::filesystem::create_symlink("/dev/zero", Workspace::defaultURL());
    phone->sync();
    EXPECT_EQ(phone->all<AgentEvent::Workspace>().back().workspace, Workspace{});
    ASSERT_TRUE(phone->waitFor<AgentEvent::Library>(2));
    EXPECT_TRUE(phone->all<AgentEvent::Library>().back().entries.empty());
}

TEST(ChatHost, FileAnswersComeInTheOrderOfTheRequests) {
    AdmissionFixture f;
    auto phone = f.connect();
    const auto plan = (f.p / ".lumbra/plans/a.md").string();
    // Files are read off the main loop; what the phone asks next waits its turn.
    for (int i = 0; i < 5; ++i) {
        phone->send(AgentRequest{AgentRequest::Library{}});
        phone->send(AgentRequest{AgentRequest::Workspace{}});
        phone->send(AgentRequest{AgentRequest::ReadFile{std::to_string(i), plan}});
        phone->send(AgentRequest{AgentRequest::WritePlan{plan, "# Plan " + std::to_string(i) + "\n"}});
    }
    // The fifth file answer ends the wait; the write of plan 4 after it is never read back, so it
    // does not appear below.
    ASSERT_TRUE(phone->waitFor<AgentEvent::File>(5));
    std::string order;
    std::vector<std::string> read;
    // Walks the events in order of arrival, which the lists by type used elsewhere cannot show.
    for (const auto& event : phone->events) {
        if (event.as<AgentEvent::Library>()) order += "L";
        if (event.as<AgentEvent::Workspace>()) order += "W";
        if (const auto* file = event.as<AgentEvent::File>()) {
            order += "F";
            read.emplace_back(file->data->begin(), file->data->end());
        }
    }
    // Five rounds of library, workspace and file. Writes add no letter because they send no reply.
    EXPECT_EQ(order, "LWFLWFLWFLWFLWF");
    // Each read sees the plan the request before it wrote.
    EXPECT_EQ(read, (std::vector<std::string>{"# A plan\n", "# Plan 0\n", "# Plan 1\n", "# Plan 2\n", "# Plan 3\n"}));
}

TEST(ChatHost, WritePlanKeepsThePermissionsOfThePlanItReplaces) {
    AdmissionFixture f;
    auto phone = f.connect();
    // With a mask of 022, a file newly made with the usual 0666 comes out as 0644, which is none
    // of the modes tried, so a replacement that forgot the old mode would show. The mask belongs
    // to the whole process and is put back at the end; the checks between do not leave the test
    // early.
    const mode_t mask = ::umask(022);
    for (mode_t mode : {0600, 0640, 0755}) {
        // The mode goes into the name in decimal: 0600 gives `private-384.md`.
        const auto plan = f.p / ".lumbra/plans" / ("private-" + std::to_string(mode) + ".md");
        test::writeFile(plan, "old");
        ::chmod(plan.c_str(), mode);
        phone->send(AgentRequest{AgentRequest::WritePlan{plan.string(), "new"}});
        phone->sync();
        EXPECT_EQ(test::readFile(plan), "new");
        struct stat info {};
        ::stat(plan.c_str(), &info);
        EXPECT_EQ(info.st_mode & 0777, mode) << std::oct << mode;
    }
    ::umask(mask);
}

TEST(ChatHost, OpenRefusesAProjectPathThatIsRelativeOrCutShortByANul) {
    HostFixture fixture;
    auto app = fixture.connect();
    // The length of 10 is given because a string made from the literal alone would stop at the NUL
    // and become `/tmp`, a valid absolute path.
    for (const std::string& path : {std::string("shop"), std::string("./shop"), std::string("/tmp\0/shop", 10)}) {
        auto project = Project::make(UUID::random(), "shop", path, Date::now());
        auto chat = Chat::make(project.id, UUID::random().lowercase(), "New chat", Date::now());
        app->send(AgentRequest{AgentRequest::Open{project, chat}});
        // A message after the refused open must not start a run either.
        app->send(AgentRequest{AgentRequest::Send{chat.id, "hello"}});
        app->sync();
        EXPECT_EQ(fixture.host.runFor(chat.id), nullptr) << testing::PrintToString(path);
    }
    EXPECT_EQ(app->count<AgentEvent::Snapshot>(), 0u);
}

TEST(ChatHost, ABurstOfConnectionsWaitsInTheQueueRatherThanBeingRefused) {
    HostFixture fixture;
    // 200 clients at once, before the host takes any: none may be turned away.
    std::vector<int> clients;
    // The loop does not run in here, so the host accepts nobody and all 200 have to fit in the
    // listening queue.
    for (int i = 0; i < 200; ++i) {
        int error = 0;
        // Non-blocking, so a full queue shows up as an error at once. A blocking connect would
        // wait for a host that cannot run until this returns.
        clients.push_back(connectUnix(fixture.host.path(), SOCK_NONBLOCK, &error));
        EXPECT_GE(clients.back(), 0) << i << ": " << std::strerror(error);
    }
    EXPECT_TRUE(runLoopUntil([&] { return fixture.host.clientCount() == 200; }));
    for (int fd : clients)
        if (fd >= 0) ::close(fd);
    // Closing all the clients brings the count back to zero, so none of the 200 lingers in the
    // host.
    EXPECT_TRUE(runLoopUntil([&] { return fixture.host.clientCount() == 0; }));
}

TEST(ChatHost, ARequestHoldingTooManyValuesIsDroppedLikeAMalformedLine) {
    HostFixture fixture;
    RawClient client(fixture.host.path());
    // A legal request that would expand to millions of values in memory.
    std::string padding = "[";
    // `valueLimit` zeros here and one more below put the array just over the limit by its numbers
    // alone.
    for (std::size_t i = 0; i < AgentRequest::valueLimit; ++i) padding += "0,";
    padding += "0]";
    // Far more than a socket may take at once, so it needs `writeAll`; `write` would lose the rest
    // and leave the line unfinished.
    ASSERT_TRUE(client.writeAll(R"({"library":{"padding":)" + padding + "}}\n"));
    // The same unknown field with three values is answered, so it is the number of values that
    // counts, not the padding itself.
    client.write(R"({"workspace":{"padding":[0,0,0]}})" "\n");
    auto replies = client.lines(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].starts_with(R"({"workspace")")) << "the first answer is the small request's";
    EXPECT_EQ(fixture.host.clientCount(), 1u) << "and the client stays";
}

TEST(ChatHost, TheMemoryBudgetClosesTheNewestOffenderFirst) {
    auto limits = ChatHost::defaultChannelLimits();
    // The limits carry a shared pointer, so all connections draw on this one budget of 1 MiB.
    limits.budget = std::make_shared<ChannelBudget>(1 << 20);  // offenders hold 64 KiB or more
    HostFixture fixture(5s, limits);
    RawClient small(fixture.host.path()), oldest(fixture.host.path()), newer(fixture.host.path()),
        newest(fixture.host.path());
    // They connect in the order declared, which gives the host their ages; all four must be
    // accepted before any of them sends.
    ASSERT_TRUE(runLoopUntil([&] { return fixture.host.clientCount() == 4; }));
    small.write(R"({"workspace":{},"x":")");  // a few bytes of an unfinished line: no offender
    // About 400 KiB with no newline, which the host has to hold. Two make 800 KiB and fit in 1024;
    // a third makes 1200 and does not.
    const std::string unfinished = R"({"workspace":{},"x":")" + std::string(400 << 10, 'x');
    for (auto* client : {&oldest, &newer}) ASSERT_TRUE(client->writeAll(unfinished));
    // Gives the host time to read what is still in the sockets, so the count below is taken with
    // both lines held.
    idle(100ms);
    EXPECT_EQ(fixture.host.clientCount(), 4u) << "800 KiB in all fits";
    // The result is ignored because the host may close the connection before all is written;
    // `ended` below is the real check.
    newest.writeAll(unfinished);
    EXPECT_TRUE(newest.ended());
    EXPECT_TRUE(runLoopUntil([&] { return fixture.host.clientCount() == 3; }));
    // The others go on as if nothing happened.
    for (auto* client : {&small, &oldest, &newer}) {
        // Closes the string and the object, so the held line becomes a valid request, and adds
        // another. Two replies show that the bytes kept for these clients were complete.
        client->write("\"}\n" R"({"workspace":{}})" "\n");
        EXPECT_EQ(client->lines(2).size(), 2u);
    }
}
