#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Claude/LumbraTools.h"
#include "Support/FileAddress.h"
#include "Support/Paths.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

JSONValue json(std::string_view text) { return *JSONValue::parse(text); }

TEST(LumbraTools, Catalogue) {
    const auto& tools = LumbraTools::tools();
    ASSERT_EQ(tools.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"browser_open",
         R"({"properties":{"url":{"description":"A URL, or a localhost port","type":"string"}},"required":["url"],"type":"object"})"},
        {"browser_screenshot", R"({"properties":{},"type":"object"})"},
        {"browser_eval",
         R"({"properties":{"script":{"description":"The function body; use return","type":"string"}},"required":["script"],"type":"object"})"},
        {"browser_close", R"({"properties":{},"type":"object"})"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tools[i].name, expected[i].first);
        EXPECT_EQ(tools[i].schema.line(), expected[i].second) << tools[i].name;
    }
    EXPECT_NE(tools[0].description.find("(\"3000\")"), std::string::npos);
    EXPECT_NE(tools[2].description.find("document.querySelector(\u2026).click()"), std::string::npos);
    EXPECT_EQ(tools[3].description, "Closes the browser tab in the toolbox when you are done with it.");
    EXPECT_EQ(LumbraTools::prefix, "mcp__" + std::string(LumbraTools::server) + "__");
}

TEST(LumbraTools, ConfigurationDocument) {
    EXPECT_EQ(LumbraTools::config("/usr/bin/lumbra-agent", "/home/me/my \"web\" site"),
              R"({"mcpServers":{"lumbra":{"args":["--mcp","--project","/home/me/my \"web\" site"],"command":"/usr/bin/lumbra-agent"}}})");
}

TEST(LumbraTools, ToolCallsToCommands) {
    using Open = BrowserCommand::Open;
    using Eval = BrowserCommand::Eval;
    struct Case {
        const char* tool;
        JSONValue arguments;
        std::optional<BrowserCommand> expected;
    };
    const Case cases[] = {
        {"browser_open", json(R"({"url":"3000"})"), BrowserCommand{Open{"3000"}}},
        {"browser_open", json(R"({"url":"https://example.com/a?b=c","extra":1})"),
         BrowserCommand{Open{"https://example.com/a?b=c"}}},
        {"browser_open", json(R"({"url":3000})"), std::nullopt},
        {"browser_open", json(R"({})"), std::nullopt},
        {"browser_open", json(R"(["url"])"), std::nullopt},
        {"browser_screenshot", JSONValue(), BrowserCommand{BrowserCommand::Screenshot{}}},
        {"browser_screenshot", json(R"({})"), BrowserCommand{BrowserCommand::Screenshot{}}},
        {"browser_screenshot", json(R"("anything")"), BrowserCommand{BrowserCommand::Screenshot{}}},
        {"browser_eval", json(R"({"script":"return document.title"})"), BrowserCommand{Eval{"return document.title"}}},
        {"browser_eval", json(R"({"script":null})"), std::nullopt},
        {"browser_eval", JSONValue(), std::nullopt},
        {"browser_close", JSONValue(), BrowserCommand{BrowserCommand::Close{}}},
        {"mcp__lumbra__browser_close", JSONValue(), std::nullopt},
        {"Browser_close", JSONValue(), std::nullopt},
        {"browser_navigate", json(R"({"url":"x"})"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LumbraTools::command(c.tool, c.arguments), c.expected) << c.tool << " " << c.arguments.line();
}

TEST(LumbraTools, ResultsToContent) {
    struct Case {
        const char* name;
        BrowserResult result;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", {}, R"({"content":[{"text":"Done.","type":"text"}],"isError":false})"},
        {"text", {"Example Domain", std::nullopt, std::nullopt},
         R"({"content":[{"text":"Example Domain","type":"text"}],"isError":false})"},
        {"image", {std::nullopt, Bytes{0x89, 'P', 'N', 'G'}, std::nullopt},
         R"({"content":[{"data":"iVBORw==","mimeType":"image/png","type":"image"}],"isError":false})"},
        {"error", {std::nullopt, std::nullopt, "No page is open."},
         R"({"content":[{"text":"No page is open.","type":"text"}],"isError":true})"},
        {"text and error", {"partial", std::nullopt, "then it failed"},
         R"({"content":[{"text":"partial","type":"text"},{"text":"then it failed","type":"text"}],"isError":true})"},
        {"all three", {"t", Bytes{1}, "e"},
         R"({"content":[{"text":"t","type":"text"},{"data":"AQ==","mimeType":"image/png","type":"image"},{"text":"e","type":"text"}],"isError":true})"},
        {"empty text still counts", {"", std::nullopt, std::nullopt},
         R"({"content":[{"text":"","type":"text"}],"isError":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(LumbraTools::content(c.result).line(), c.expected) << c.name;
}

// A project with a page, a file, folders, a link to the page through "..", a FIFO, a link
// to a device and one to a file outside it.
struct ProjectFiles {
    test::TempDir dir;
    std::filesystem::path project = dir / "project";

    ProjectFiles() {
        test::writeFile(project / "index.html", "<title>Home</title>");
        test::writeFile(project / "own.txt", "x");
        test::writeFile(dir / "secret.txt", "x");
        std::filesystem::create_directories(project / "sub");
        std::filesystem::create_directories(project / "docs");
        std::filesystem::create_symlink("../index.html", project / "docs" / "start.html");
        EXPECT_EQ(::mkfifo((project / "fifo").c_str(), 0600), 0);
        std::filesystem::create_symlink("/dev/null", project / "null");
        std::filesystem::create_symlink("../secret.txt", project / "secret.txt");
    }
};

// The gate tells what keeps an address from the assistant: a file outside the project, or
// inside it something that is no page or nothing at all, each by what the system finds
// beneath the folder.
TEST(LumbraTools, TheGateSaysWhatAFilesAddressLeadsTo) {
    ProjectFiles files;
    const auto& dir = files.dir;
    const auto& project = files.project;
    auto p = "file://" + project.string(), served = "lumbra-file://0f3a9c" + project.string();
    auto folder = [](const std::string& address) { return address + " is a folder, not a page."; };
    auto irregular = [](const std::string& address) { return address + " is no regular file, not a page."; };
    auto missing = [](const std::string& address) { return address + " isn't there."; };
    const std::string outside(LumbraTools::outsideProject);
    struct Case {
        std::string address, project;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {p + "/index.html", project, std::nullopt},
        {p + "/missing.html", project, missing(p + "/missing.html")},
        {p + "/missing/../index.html", project, std::nullopt},
        {p, project, folder(p)},
        {p + "/", project, folder(p + "/")},
        {p + "/docs", project, folder(p + "/docs")},
        {p + "/docs/..", project, folder(p + "/docs/..")},
        {p + "/fifo", project, irregular(p + "/fifo")},
        {"file:///dev/null", "/dev", irregular("file:///dev/null")},
        // A link out of the project leads outside it, whatever it leads to.
        {p + "/null", project, outside},
        {p + "/secret.txt", project, outside},
        {p + "/../secret.txt", project, outside},
        {"file://" + (dir / "secret.txt").string(), project, outside},
        // A file page's own address is the file it shows.
        {served + "/index.html?tab=2", project, std::nullopt},
        {served + "/docs", project, folder(served + "/docs")},
        {served + "/../secret.txt", project, outside},
        {"LUMBRA-FILE://0f3a9c" + (dir / "secret.txt").string(), project, outside},
        {"lumbra-file://" + (dir / "secret.txt").string(), project, outside},
        {"lumbra-outside://5d1e" + (dir / "secret.txt").string(), project, outside},
        {"lumbra-outside://5d1e" + project.string() + "/index.html", project, std::nullopt},
        {"https://example.com/", project, std::nullopt},
        {"3000", project, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LumbraTools::refusalToOpen(c.address, c.project), c.refusal) << c.address;
}

// A project reached through a linked folder is the assistant's whichever path it was
// registered by and whichever path the assistant names: the gate answers by the file the
// system finds, as the browser loads it. A ".." is read off the address as the browser
// reads it, before the system follows any link: out by a link and back names the folder
// the address spells.
TEST(LumbraTools, TheGateTakesAProjectThroughItsLinkedFolder) {
    test::TempDir dir;
    auto real = dir / "data" / "code" / "site", linked = dir / "code" / "site";
    test::writeFile(real / "index.html", "<title>Home</title>");
    std::filesystem::create_directories(real / "docs");
    test::writeFile(dir / "data" / "secret.html", "x");
    std::filesystem::create_directory_symlink("data/code", dir / "code");
    std::filesystem::create_symlink("../../secret.html", real / "secret.html");
    // A link out of the project, to the folder that holds "code" and the secret.
    std::filesystem::create_directory_symlink("../..", real / "up");
    const std::string outside(LumbraTools::outsideProject);
    struct Case {
        std::string address;
        std::optional<std::string> refusal;
    };
    auto l = "file://" + linked.string(), r = "file://" + real.string();
    const Case cases[] = {
        {l + "/index.html", std::nullopt},
        {r + "/index.html", std::nullopt},
        {"lumbra-file://0f3a9c" + linked.string() + "/index.html", std::nullopt},
        {l + "/missing.html", l + "/missing.html isn't there."},
        {l + "/docs", l + "/docs is a folder, not a page."},
        {l + "/secret.html", outside},
        {l + "/../../secret.html", outside},
        {"file://" + (dir / "code").string() + "/../secret.html", outside},
        {r + "/up/../index.html", std::nullopt},
        {r + "/up/%2e%2e/index.html", std::nullopt},
        {r + "/up/.%2E/docs", r + "/up/.%2E/docs is a folder, not a page."},
        {l + "/up/../docs", l + "/up/../docs is a folder, not a page."},
        // The system would take "up/.." to the folder above the project, whose "code/site"
        // is the project again; the browser asks for "site/code/site/index.html".
        {r + "/up/../code/site/index.html", r + "/up/../code/site/index.html isn't there."},
        {r + "/up/%2E%2E/code/site/index.html", r + "/up/%2E%2E/code/site/index.html isn't there."},
        // An escaped slash leaves its ".." to the system, which follows the link first.
        {r + "/up/..%2Fsecret.html", outside},
        {r + "/up/code/site/index.html", std::nullopt},
        {r + "/up/secret.html", outside},
    };
    for (const auto& registered : {real, linked})
        for (const auto& c : cases)
            EXPECT_EQ(LumbraTools::refusalToOpen(c.address, registered.string()), c.refusal)
                << c.address << " for " << registered;
}

// Renames a file to and fro in its own folder from a thread of its own, as editors and
// Claude Code replace files, until it goes or has done a bounded number.
class Renamer {
public:
    explicit Renamer(const std::filesystem::path& folder) : thread_([this, folder] {
        test::writeFile(folder / "a", "x");
        auto a = folder / "a", b = folder / "b";
        for (long i = 0; i < 20'000'000 && !stop_; ++i) {
            std::filesystem::rename(i % 2 ? b : a, i % 2 ? a : b);
            done_.store(i + 1);
        }
    }) {
        while (done_ == 0) std::this_thread::yield();
    }
    ~Renamer() {
        stop_ = true;
        thread_.join();
    }
    long done() const { return done_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> done_{0};
    std::thread thread_;
};

// openat2 beneath a folder answers EAGAIN for a path through ".." (or a link whose text
// has one) whenever a rename runs anywhere on the system: no open of the project's own
// files fails for that, by the system's call, by a file address or through the gate.
TEST(LumbraTools, FilesRenamedElsewhereFailNoOpen) {
    ProjectFiles files;
    const auto& dir = files.dir;
    const auto& project = files.project;
    int folder = ::open(project.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    auto folders = FileAddress::projectFolders(project.string());
    auto throughLink = *FileAddress::read("file://" + (project / "docs/start.html").string());
    // An escaped slash keeps the ".." for the system to resolve.
    auto throughParent = *FileAddress::read("file://" + (project / "sub/..%2Fown.txt").string());
    int failed[4] = {};
    constexpr int rounds = 50'000;
    {
        Renamer renamer(dir / "elsewhere");
        for (int i = 0; i < rounds; ++i) {
            int fds[] = {openBeneath(folder, "sub/../own.txt"), openBeneath(folder, "docs/start.html", LinksBeneath::inside),
                         throughParent.openBeneath(folders), throughLink.openBeneath(folders)};
            for (int k = 0; k < 4; ++k) {
                if (fds[k] < 0) ++failed[k];
                else ::close(fds[k]);
            }
        }
        std::printf("%ld renames beside %d rounds of opens\n", renamer.done(), rounds);
    }
    ::close(folder);
    EXPECT_EQ(failed[0], 0) << "openBeneath of sub/../own.txt";
    EXPECT_EQ(failed[1], 0) << "openBeneath of docs/start.html";
    EXPECT_EQ(failed[2], 0) << "a file address through sub/..";
    EXPECT_EQ(failed[3], 0) << "a file address through docs/start.html";
    int refused = 0;
    {
        Renamer renamer(dir / "elsewhere");
        for (int i = 0; i < rounds; ++i)
            refused += LumbraTools::refusalToOpen("file://" + (project / "docs/start.html").string(), project.string())
                           .has_value();
    }
    EXPECT_EQ(refused, 0) << "the gate, of docs/start.html";
}

}  // namespace
}  // namespace lumbra
