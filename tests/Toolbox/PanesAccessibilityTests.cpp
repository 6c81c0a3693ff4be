// The canvas and plan panes in the real app, with a real agent (started by the app) and
// tools/fake-claude drawing boards and asking for plans, driven through the
// accessibility tree and the display's mouse and keyboard as a person would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/LiveApp.h"
#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

struct PanesApp : LiveApp {
    explicit PanesApp(std::function<void(const std::filesystem::path&)> prepare = {})
        : LiveApp({"tests/Toolbox/panes_atspi.py", FakeClaude::executable(), true, std::move(prepare)}) {}

    std::optional<std::string> stdinWith(const std::string& needle) const {
        for (const auto& line : claude.stdinLines())
            if (line.find(needle) != std::string::npos) return line;
        return std::nullopt;
    }
};

const char* const boardFile =
    R"(<!doctype html>\n<html><head><meta name="board" content="600x400"></head>\n<body style="margin:0;background:#fff"><h1 style="margin:0;height:400px;font-size:64px">TITLE</h1></body></html>\n)";

std::string writeBoard(const std::string& file, const std::string& title) {
    std::string text = boardFile;
    text.replace(text.find("TITLE"), 5, title);
    return "write-file .lumbra/canvas/Home/" + file + " " + text + "\n";
}

// The assistant draws two boards on the canvas "Home" in its first turn, then waits for
// the person's marks.
std::string drawsTwoBoards() {
    return "init\nwait \"type\":\"user\"\n" + writeBoard("R1A-Cards.html", "Cards") + writeBoard("R1B-Table.html", "Table") +
           "reply Drew two boards.\nresult\nwait canvas-annotations\nreply Thanks.\nresult\n";
}

void makeHome(const std::filesystem::path& repo) { CanvasFiles::create("Home", ProjectFolder(repo)); }

std::string planRequest(const std::string& id, const std::string& plan) {
    return R"(print {"type":"control_request","request_id":")" + id +
           R"(","request":{"subtype":"can_use_tool","tool_name":"ExitPlanMode","input":{"plan":")" + plan + "\"}}}\n";
}

// The words typed on the canvas after each of these starts go into the mark it makes and
// reach Claude Code with the marks; the message box, which held the keyboard before
// (as after every send), keeps none of them. The script's `args` run on the two boards
// of the chat's first turn and send the marks; each of `sent` is in what Claude Code
// received. What the script saw.
nlohmann::json wordsReachTheMarks(const std::vector<std::string>& args, const std::vector<std::string>& sent) {
    PanesApp app(makeHome);
    app.claude.script(drawsTwoBoards());
    auto seen = app.drive(args);
    EXPECT_EQ(seen["composerFocused"], true);
    EXPECT_EQ(seen["composer"], "") << "nothing typed on the canvas is in the message box";
    EXPECT_TRUE(runLoopUntil([&] { return app.stdinWith("canvas-annotations").has_value(); }));
    auto message = app.stdinWith("canvas-annotations").value_or("");
    for (const auto& words : sent) EXPECT_NE(message.find(words), std::string::npos) << words << " in " << message;
    return seen;
}

// The app driven by tab_atspi.py, which walks the window's Tab order.
struct TabApp : LiveApp {
    explicit TabApp(std::function<void(const std::filesystem::path&)> prepare = {})
        : LiveApp({"tests/Toolbox/tab_atspi.py", FakeClaude::executable(), true, std::move(prepare)}) {}
};

const std::string mainMenu = "push button:Main Menu";

// The window's round of Tab stops from the message box, as the walk forward saw it: the
// stops up to the message box again, without the page itself (where the keyboard rests on
// its way into a page's own stops). Empty when the walk never came back.
std::vector<std::string> round(const std::string& messageBox, const nlohmann::json& forward) {
    std::vector<std::string> stops{messageBox};
    for (const auto& at : forward) {
        auto stop = at.get<std::string>();
        if (stop == messageBox) return stops;
        if (stop != "page") stops.push_back(stop);
    }
    return {};
}

// Checks a page's part in the window's Tab order: Tab from the message box goes round the
// window and back, through `pageStops` (the page's own, in order, or the page itself)
// and on to a control of the window; every stop of the window has a name for a screen
// reader to say; Shift+Tab from the main menu goes round the same stops the other way,
// past the start of the window to its end.
void expectRound(const nlohmann::json& seen, const std::vector<std::string>& pageStops) {
    ASSERT_TRUE(seen["start"].is_string() && seen["start"].get<std::string>().starts_with("text:")) << seen["start"];
    auto stops = round(seen["start"], seen["forward"]);
    ASSERT_FALSE(stops.empty()) << "Tab never came back to the message box: " << seen["forward"];
    for (const auto& stop : stops) {
        auto role = stop.find(':');
        EXPECT_TRUE(role != std::string::npos && role + 1 < stop.size()) << "a stop without a name: \"" << stop << "\"";
    }
    std::vector<std::string> forward;
    for (const auto& at : seen["forward"]) forward.push_back(at.get<std::string>());
    auto page = std::search(forward.begin(), forward.end(), pageStops.begin(), pageStops.end());
    ASSERT_NE(page, forward.end()) << "the page's stops " << nlohmann::json(pageStops) << " in " << seen["forward"];
    auto after = page + std::ptrdiff_t(pageStops.size());
    ASSERT_NE(after, forward.end());
    EXPECT_TRUE(!after->starts_with("page") && *after != "" && *after != "stuck") << "after the page: " << *after;

    ASSERT_EQ(seen["menu"], mainMenu);
    auto menu = std::find(stops.begin(), stops.end(), mainMenu);
    ASSERT_NE(menu, stops.end()) << seen["forward"];
    std::vector<std::string> expected, backward;
    auto n = std::ptrdiff_t(stops.size()), at = menu - stops.begin();
    for (std::ptrdiff_t k = 1; k <= n; ++k) expected.push_back(stops[std::size_t(((at - k) % n + n) % n)]);
    for (const auto& place : seen["backward"])
        if (place != "page" && backward.size() < expected.size()) backward.push_back(place.get<std::string>());
    EXPECT_EQ(backward, expected) << "Shift+Tab from the main menu: " << seen["backward"];
}

}  // namespace

TEST(PanesAccessibility, TabLeavesTheCanvasPageBothWays) {
    TabApp app([](const std::filesystem::path& repo) { CanvasFiles::create("Home", ProjectFolder(repo)); });
    expectRound(app.drive({"canvas"}), {"page"});
}

TEST(PanesAccessibility, TabLeavesThePlanDocumentBothWays) {
    TabApp app([](const std::filesystem::path& repo) {
        auto plans = ProjectFolder(repo).plans();
        std::filesystem::create_directories(plans);
        writeFile(plans / "shipping.md", "# Shipping\n\nSteps\n");
    });
    expectRound(app.drive({"plan", "Shipping"}), {"page"});
}

// A web page's own stops (two links, a field and a button) come in order each way, and
// Shift+Tab out of the page goes to the address field before it.
TEST(PanesAccessibility, TabGoesThroughABrowserPageAndOnBothWays) {
    TabApp app;
    auto seen = app.drive({"browser"});
    ASSERT_EQ(seen["loaded"], true);
    expectRound(seen, {"page:First link", "page:Second link", "page:name", "page:Submit"});
}

TEST(PanesAccessibility, BoardsAppearAndTheMarksGoToTheChat) {
    PanesApp app(makeHome);
    app.claude.script(drawsTwoBoards());
    auto seen = app.drive({"canvas", "Draw the cart"});
    EXPECT_EQ(seen["boards"], "2 boards");
    EXPECT_EQ(seen["stroke"], true) << "the pen's stroke over a board is a mark";
    for (const char* box : {"box0", "box1", "box2"}) EXPECT_EQ(seen[box], true) << box << ": a comment's box opens at the click";
    EXPECT_EQ(seen["note"], true);
    EXPECT_EQ(seen["undone"], true) << "Undo takes the last mark back";
    ASSERT_TRUE(seen["zoom"].is_array());
    for (const auto& shown : seen["zoom"]) EXPECT_TRUE(shown.is_string()) << seen["zoom"];
    EXPECT_EQ(seen["comments"], "Send 3 to Chat") << "two comments kept, one dropped with Escape";
    EXPECT_EQ(seen["sent"], true);

    ASSERT_TRUE(runLoopUntil([&] { return app.stdinWith("canvas-annotations").has_value(); }));
    auto message = *app.stdinWith("canvas-annotations");
    EXPECT_NE(message.find(R"(<canvas-annotations count=\"4\">)"), std::string::npos) << message;
    EXPECT_NE(message.find("Use the brand green here"), std::string::npos) << message;
    EXPECT_NE(message.find("Keep the footer"), std::string::npos) << message;
    EXPECT_EQ(message.find("Drop this one"), std::string::npos) << message;
    // Every picture saved is named in the message. A board the page doesn't frame within
    // its wait (a machine under heavy load) goes without one, its marks still in the text,
    // so how many there are is the canvas session's tests' to check, where the wait is set.
    auto annotations = app.home.path() / "shop/.lumbra/annotations";
    std::error_code noFolder;
    for (const auto& entry : std::filesystem::directory_iterator(annotations, noFolder))
        EXPECT_NE(message.find(entry.path().string()), std::string::npos) << entry.path() << " in " << message;
    // For the record (no timed assertion): how soon the pane showed the boards after the
    // second was written.
    struct stat written {};
    ::stat((app.home.path() / "shop/.lumbra/canvas/Home/R1B-Table.html").c_str(), &written);
    if (seen["boardsSeenAt"].is_number())
        std::cerr << "two boards shown " << seen["boardsSeenAt"].get<double>() - double(written.st_mtim.tv_sec) -
                                                 double(written.st_mtim.tv_nsec) / 1e9
                  << " s after the second was written\n";
}

TEST(PanesAccessibility, ANoteFromTheToolbarTakesTheWordsTypedNext) {
    auto seen = wordsReachTheMarks({"notes", "Draw the cart", "Make the header larger", "Less padding"},
                                   {R"(<canvas-annotations count=\"2\">)", R"(: \"Make the header larger\")",
                                    R"(: \"Less padding\")"});
    EXPECT_EQ(seen["composerFocused1"], true);
    EXPECT_EQ(seen["composerFocused2"], true);
}

TEST(PanesAccessibility, ACommentClickedFromTheMessageBoxTakesItsWords) {
    auto seen = wordsReachTheMarks({"comment", "Draw the cart", "Use the brand green here"},
                                   {R"(<canvas-annotations count=\"1\">)", R"(: \"Use the brand green here\")"});
    EXPECT_EQ(seen["box"], true) << "the comment's box opens at the click";
    EXPECT_EQ(seen["kept"], true);
}

TEST(PanesAccessibility, TheNKeyMakesANoteWithoutItsOwnLetter) {
    auto seen = wordsReachTheMarks({"n-key", "Draw the cart", "abc"}, {R"(): \"abc\")"});
    EXPECT_EQ(seen["note"], true);
}

TEST(PanesAccessibility, APlanFollowsItsFileAndAnswersTheWaitingRequest) {
    PanesApp app;
    auto plans = app.home.path() / "shop/.lumbra/plans";
    auto file = plans / "shipping.md";
    auto gate = app.home.path() / "gate";
    app.claude.script("init\nwait \"type\":\"user\"\n" + planRequest("perm-1", "# Plan: Shipping\\n\\nSteps\\n") +
                      "await-response perm-1\n" + planRequest("perm-2", "# Plan: Shipping\\n\\nSteps\\n") +
                      "await-response perm-2\nreply Building it.\nresult\nwait Design the plan in\nreply Designing.\nresult\n");
    // A chat asks to leave plan mode: the plan's tab opens with its pane.
    app.drive({"send", "Plan the shipping"});
    auto seen = app.drive({"plan", file.string(), "Shipping", gate.string()}, [&] {
        // The script opens the gate after steps of its own, each with a minute's bound.
        ASSERT_TRUE(runLoopUntil([&] { return std::filesystem::exists(gate); }, std::chrono::minutes(10)));
        writeFile(file, "# Plan: Shipping rates\n\nSteps\n");
        auto now = std::filesystem::file_time_type::clock::now();
        std::filesystem::last_write_time(file, now + std::chrono::seconds(1));
    });
    EXPECT_EQ(seen["title"], "Shipping");
    EXPECT_EQ(seen["afterKeys"], "# Plan: Shipping\n\nSteps\n") << "keys typed at the document view change no plan";
    EXPECT_EQ(seen["changed"], "Shipping rates");
    EXPECT_EQ(seen["typed"], "# Plan: Shipping rates\n\nSteps\nCheck the totals.");

    app.drive({"answer", "Keep Planning"});
    ASSERT_TRUE(runLoopUntil([&] { return app.stdinWith("perm-1").has_value(); }));
    EXPECT_NE(app.stdinWith("perm-1")->find("Keep planning. The plan may have been edited in " + file.string() +
                                            ": read it again, then revise it."),
              std::string::npos)
        << *app.stdinWith("perm-1");
    app.drive({"answer", "Approve"});
    ASSERT_TRUE(runLoopUntil([&] { return app.stdinWith("perm-2").has_value(); }));
    EXPECT_NE(app.stdinWith("perm-2")->find("\"allow\""), std::string::npos) << *app.stdinWith("perm-2");

    app.drive({"answer", "Design"});
    ASSERT_TRUE(runLoopUntil([&] { return app.stdinWith("Design the plan in").has_value(); }));
    EXPECT_NE(app.stdinWith("Design the plan in")->find(file.string()), std::string::npos);
    // The agent wrote the plan of the second request over the edits: a canvas named after it.
    EXPECT_TRUE(std::filesystem::is_directory(app.home.path() / "shop/.lumbra/canvas/Shipping"));
}

namespace {

// The page's stops were the address field's (as the message box's, the field's text
// reads by the field's name) and then the start page's buttons, never the page beneath.
const std::string addressField = "text:Address, port or search";

void expectNoPage(const nlohmann::json& seen) {
    for (const char* walk : {"forward", "backward"})
        for (const auto& at : seen[walk]) EXPECT_FALSE(at.get<std::string>().starts_with("page")) << walk << ": " << seen[walk];
}

}  // namespace

// Before the first address, the empty page under the start page is no stop: Tab goes from
// the address field through the dev-server buttons and on, Shift+Tab back.
TEST(PanesAccessibility, TabGoesThroughTheStartPageBothWays) {
    TabApp app;
    auto seen = app.drive({"start"});
    expectRound(seen, {addressField, "push button:localhost:3000", "push button:localhost:5173",
                       "push button:localhost:8080", "push button:localhost:4321"});
    expectNoPage(seen);
}

// A page raising alerts without end in one script is stopped from its dialog by keys,
// and ended: its word covers it, and the keyboard goes to the address field, from where
// Tab goes on to a named control of the window, never into the page beneath.
TEST(PanesAccessibility, AnEndedPageLeavesTheKeyboardToTheAddressField) {
    TabApp app;
    auto seen = app.drive({"ended"});
    ASSERT_EQ(seen["ended"], true) << seen;
    EXPECT_EQ(seen["after"], addressField);
    ASSERT_TRUE(seen["forward"].is_array() && !seen["forward"].empty()) << seen;
    auto next = seen["forward"][0].get<std::string>();
    EXPECT_TRUE(next.find(':') != std::string::npos && !next.ends_with(":") && !next.starts_with("page"))
        << "Tab from the address field goes to a named control: " << seen["forward"];
    for (const auto& at : seen["forward"]) {
        auto stop = at.get<std::string>();
        EXPECT_TRUE(!stop.starts_with("page") && stop != "" && stop != "stuck") << seen["forward"];
    }
}

// A page's prompt keeps the keyboard: Tab and Shift+Tab go round its field and buttons,
// never into the page it blocks, and Escape answers it.
TEST(PanesAccessibility, TabStaysInAPagesDialogAndEscapeAnswersIt) {
    TabApp app;
    auto seen = app.drive({"dialog"});
    const std::string field = "text:Answer", cancel = "push button:Cancel", ok = "push button:OK";
    ASSERT_EQ(seen["asked"], field);
    EXPECT_EQ(seen["forward"], nlohmann::json({cancel, ok, field, cancel, ok, field, cancel}));
    EXPECT_EQ(seen["backward"], nlohmann::json({field, ok, cancel, field, ok, cancel, field}));
    EXPECT_EQ(seen["answered"], true);
    EXPECT_EQ(seen["answer"], "answer-none") << "Escape cancels the prompt";
}

// Each card's menu is a Tab stop in the grid's order; Return opens it and the keys choose
// from it.
TEST(PanesAccessibility, TabReachesALibraryCardsMenuAndTheKeysOpenTheEntry) {
    TabApp app([](const std::filesystem::path& repo) {
        ProjectFolder project(repo);
        CanvasFiles::create("Home", project);
        std::filesystem::create_directories(project.plans());
        writeFile(project.plans() / "shipping.md", "# Shipping\n\nSteps\n");
        // The plan is older than the canvas: the grid shows it second.
        std::filesystem::last_write_time(project.plans() / "shipping.md",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    });
    auto seen = app.drive({"library", "Shipping"});
    ASSERT_TRUE(seen["forward"].is_array());
    std::vector<std::string> forward;
    for (const auto& at : seen["forward"]) forward.push_back(at.get<std::string>());
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.back(), "push button:More for Shipping") << seen["forward"];
    // The canvas's card comes first in the grid, so its menu first.
    auto search = std::find(forward.begin(), forward.end(), "text:Search");
    ASSERT_NE(search, forward.end()) << seen["forward"];
    EXPECT_EQ(std::vector<std::string>(search + 1, forward.end()),
              std::vector<std::string>({"push button:More for Home", "push button:More for Shipping"}));
    EXPECT_EQ(seen["menu"], true) << "Return opens the card's menu";
    EXPECT_EQ(seen["opened"], true) << "Open, chosen by keys, opens the plan";
}

// "Send N to Chat" goes once pressed: pressed by keys, it hands the keyboard to the
// canvas page (whose frame draws its ring while it has the keyboard).
TEST(PanesAccessibility, AfterSendingByKeysTheCanvasPageHasTheKeyboard) {
    TabApp app([](const std::filesystem::path& repo) {
        CanvasFiles::create("Home", ProjectFolder(repo));
        writeFile(repo / ".lumbra/canvas/Home/R1A-Cards.html",
                  "<!doctype html><meta name=\"board\" content=\"600x400\"><body style=\"margin:0;background:#fff\">"
                  "<h1>Cards</h1></body>");
    });
    auto seen = app.drive({"send"});
    ASSERT_TRUE(seen["forward"].is_array() && !seen["forward"].empty());
    ASSERT_EQ(seen["forward"].back(), "push button:Send 1 to Chat") << seen["forward"];
    EXPECT_EQ(seen["after"], "page");
}
