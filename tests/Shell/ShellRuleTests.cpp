// The rules of the shell's views, without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Model/TileInk.h"
#include "Shell/AppCommands.h"
#include "Shell/EmptyChat.h"
#include "Shell/MainColumns.h"
#include "Shell/QRCode.h"
#include "Shell/RemoteControlSheet.h"
#include "Shell/RemoteSummary.h"
#include "Shell/Toast.h"
#include "Shell/SidebarRows.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// The id is random, so two phones given the same name still differ. The pairing date is fixed
// because no case here depends on it.
PairedPhone phone(const std::string& name) { return {UUID::random().string(), name, Date::fromUnix(1.75e9), "", ""}; }

// Leaves `problem` and `offer` unset, so a test that needs them fills them in afterwards. The
// relay address is set even when `enabled` is false, which lets the cases show that the flags
// decide the outcome.
RemoteStatus status(bool enabled, bool linked, std::vector<PairedPhone> phones = {}) {
    RemoteStatus remote;
    remote.enabled = enabled;
    remote.linked = linked;
    remote.relayURL = "wss://relay.example.com";
    remote.phones = std::move(phones);
    return remote;
}

// `openedAt` is in Unix seconds and serves here only to order projects, so small numbers such as
// 100 and 300 are enough.
Project project(const std::string& name, double openedAt) {
    return Project::make(UUID::random(), name, "/src/" + name, Date::fromUnix(openedAt));
}

// `started` is set after `make`, and defaults to true here because the sidebar lists started
// chats; pass false for a chat that must stay out of the list.
Chat chat(const Project& project, const std::string& title, double updatedAt, bool started = true) {
    auto made = Chat::make(project.id, UUID::random().lowercase(), title, Date::fromUnix(updatedAt));
    made.started = started;
    return made;
}

// Each row as "kind name", a leading "*" when highlighted, then its status when busy and
// "|" when it ends the open project's list.
std::vector<std::string> describe(const std::vector<SidebarRow>& rows) {
    // Flattening rows to strings lets a case compare order, highlight, status and list end in one
    // equality, and a failure prints the whole sidebar.
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string line = row.highlighted ? "*" : "";
        // `row.chat` is dereferenced for chat rows alone; project and new-chat rows are described
        // without touching it.
        switch (row.kind) {
            case SidebarRow::Kind::project: line += "project " + row.project.name; break;
            case SidebarRow::Kind::newChat: line += "new chat"; break;
            case SidebarRow::Kind::chat: line += "chat " + row.chat->title; break;
        }
        // Other statuses add no word, so a row without a suffix is one that is neither working nor
        // asking.
        if (row.status == ChatStatus::working) line += " working";
        if (row.status == ChatStatus::asking) line += " asking";
        if (row.endsList) line += " |";
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Spans are left and right edges. Centred, a 200-wide toast in 1280 starts at (1280 - 200) / 2 =
// 540 and ends at 740. With Send at 700 to 726, stepping before it gives 700 - 8 - 200 = 492, a
// move of 48, while stepping past it gives 734, a move of 194, so 492 wins.
TEST(ShellRules, TheToastStandsCentredUnlessItWouldCoverTheSendButton) {
    using S = Toast::Span;
    // Nothing below it: centred.
    EXPECT_EQ(Toast::left(1280, 200, std::nullopt), 540);
    // A button well clear of the centred toast changes nothing.
    EXPECT_EQ(Toast::left(1280, 200, S{900, 926}), 540);
    // Send under the centred toast's right end: the toast steps before it (8 points of
    // air), the shorter way; under its left end, past it.
    EXPECT_EQ(Toast::left(1280, 200, S{700, 726}), 492);
    // Stepping before this button would give 560 - 8 - 200 = 352, a move of 188; past it is 586 +
    // 8 = 594, a move of 54.
    EXPECT_EQ(Toast::left(1280, 200, S{560, 586}), 594);
    // No room after it: before it; no room either side: centred all the same.
    EXPECT_EQ(Toast::left(500, 200, S{300, 480}), 92);
    // Before the button the toast would start at 100 - 208 = -108, and after it would end at 134 +
    // 200 = 334, beyond the 220 available. It falls back to (220 - 200) / 2 = 10.
    EXPECT_EQ(Toast::left(220, 200, S{100, 126}), 10);
}

// The order of the checks matters: off hides everything else, then a missing link hides the
// phones, and the phone count chooses the wording last.
TEST(ShellRules, TheRemoteSummarySaysWhetherRemoteControlIsOnAndWhatIsPaired) {
    struct Case {
        std::optional<RemoteStatus> remote;
        std::string text;
        bool on;
    };
    // No report at all reads the same as disabled. `on` follows `enabled` and not `linked`, so the
    // unlinked cases still count as on. One phone is shown by name, several by their number.
    const Case cases[] = {
        {std::nullopt, "Remote Control \u00B7 off", false},
        {status(false, true, {phone("Ana's iPhone")}), "Remote Control \u00B7 off", false},
        {status(true, true), "Remote Control \u00B7 no iPhone yet", true},
        {status(true, true, {phone("Ana's iPhone")}), "Remote Control \u00B7 Ana's iPhone", true},
        {status(true, true, {phone("a"), phone("b"), phone("c")}), "Remote Control \u00B7 3 iPhones", true},
        {status(true, false), "Remote Control \u00B7 not linked", true},
        {status(true, false, {phone("a"), phone("b")}), "Remote Control \u00B7 not linked", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteSummary::text(c.remote), c.text);
        EXPECT_EQ(RemoteSummary::isOn(c.remote), c.on) << c.text;
    }
}

// The hash starts at 0 and, for each code point, becomes 31 times itself plus that value, kept to
// 16 bits; the remainder by 5 picks the ink. For "/a" that is 31 * 47 + 97 = 1554, remainder 4,
// amber; "/b" gives 1555, remainder 0, clay.
TEST(ShellRules, ATileTakesItsInkFromItsPathAsStored) {
    struct Case {
        std::string path;
        std::uint16_t hash;
        const char* ink;
    };
    // Consecutive letters step through all five inks. The two spellings of the accented letter
    // look alike but hash to 233 and 3900, so they get different inks; normalising the path would
    // change a tile's colour.
    const Case cases[] = {
        {"", 0, "clay"},
        {"/a", 31 * 47 + 'a', "amber"},
        {"/b", 31 * 47 + 'b', "clay"},
        {"/c", 31 * 47 + 'c', "teal"},
        {"/d", 31 * 47 + 'd', "blue"},
        {"/e", 31 * 47 + 'e', "green"},
        {"\u00E9", 233, "green"},                 // precomposed
        {"e\u0301", 31 * 101 + 769, "clay"},       // decomposed: no normalisation
        {"\U0001F600", 0xF600, "teal"},            // above U+FFFF: its value mod 65536
        {std::string("\xFF", 1), 0xFFFD, "green"},  // not UTF-8: U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TileInk::hash(c.path), c.hash) << c.path;
        EXPECT_STREQ(TileInk::of(c.path).name, c.ink) << c.path;
    }
    // The hash wraps at 16 bits, so a long path still lands on an ink.
    std::string longPath(10000, 'x');
    // Comparing addresses shows that `of` returns an entry of the shared `inks` table and not a
    // copy.
    EXPECT_EQ(&TileInk::of(longPath), &TileInk::inks[TileInk::hash(longPath) % 5]);
    auto tiled = Project::make(UUID::random(), "shop", "/e", Date());
    // The project overload uses the path, not the name: "/e" gives green, while hashing "shop"
    // would give 56054, remainder 4, amber.
    EXPECT_STREQ(TileInk::of(tiled).name, "green");
}

// Stored order differs from opening order on purpose, so the expected recent, middle, older can
// come only from sorting. `fresh` has the newest date but isn't started, and `first` and `tie`
// share a date to show that the sort is stable.
TEST(ShellRules, TheSidebarListsProjectsByOpeningAndTheOpenProjectsStartedChatsByUpdate) {
    auto older = project("older", 100), recent = project("recent", 300), middle = project("middle", 200);
    Workspace workspace;
    workspace.projects = {older, recent, middle};
    auto first = chat(recent, "first", 10), latest = chat(recent, "latest", 30), fresh = chat(recent, "fresh", 40, false);
    auto tie = chat(recent, "tie", 10), elsewhere = chat(older, "elsewhere", 50);
    workspace.chats = {first, latest, fresh, tie, elsewhere};
    // Statuses are keyed by chat id. A project row takes its status from its chats, so "older"
    // reads as asking even while closed and its chat row is out of sight.
    std::map<std::string, ChatStatus> statuses{{first.id, ChatStatus::working}, {elsewhere.id, ChatStatus::asking}};

    struct Case {
        const char* what;
        std::optional<UUID> project;
        std::optional<std::string> chat;
        std::vector<std::string> rows;
    };
    // An open project adds its new-chat row and started chats directly beneath it without moving
    // the other projects. The list-end mark falls on the last of those rows, which is the new-chat
    // row when there are no started chats.
    const Case cases[] = {
        {"nothing selected: no project is open", std::nullopt, std::nullopt,
         {"project recent working", "project middle", "project older asking"}},
        {"the open project's started chats, newest first, equal dates in stored order", recent.id, latest.id,
         {"*project recent working", "new chat", "*chat latest", "chat first working", "chat tie |", "project middle",
          "project older asking"}},
        {"an unstarted selected chat is not listed", recent.id, fresh.id,
         {"*project recent working", "new chat", "chat latest", "chat first working", "chat tie |", "project middle",
          "project older asking"}},
        {"a project without started chats shows only its new-chat row", middle.id, std::nullopt,
         {"project recent working", "*project middle", "new chat |", "project older asking"}},
        {"a selection naming no project opens nothing", UUID::random(), std::nullopt,
         {"project recent working", "project middle", "project older asking"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(sidebarRows(workspace, c.project, c.chat, statuses)), c.rows) << c.what;

    // Every row has its own key, and a chat's key doesn't change with its place.
    auto rows = sidebarRows(workspace, recent.id, std::nullopt, statuses);
    // A set drops duplicates, so equal sizes mean that no two rows share a key.
    std::set<std::string> keys;
    for (const auto& row : rows) keys.insert(row.key());
    EXPECT_EQ(keys.size(), rows.size());
    EXPECT_EQ(rows[2].key(), "chat " + latest.id);
    EXPECT_TRUE(sidebarRows(Workspace(), std::nullopt, std::nullopt, {}).empty());
}

// The choice rests on the projects: one project without any chats is already enough to leave the
// first-project invitation.
TEST(ShellRules, TheEmptyChatInvitesAFirstProjectOnlyWhileThereIsNone) {
    Workspace workspace;
    EXPECT_EQ(EmptyChat::kind(workspace), EmptyChat::Kind::firstProject);
    workspace.projects = {project("shop", 1)};
    EXPECT_EQ(EmptyChat::kind(workspace), EmptyChat::Kind::noChat);
}

// Without a report the look equals a default-constructed one.
TEST(ShellRules, TheRemoteSheetShowsOnlyWhatTheAgentReported) {
    using Look = RemoteControlSheet::Look;
    EXPECT_EQ(Look::of(std::nullopt), Look{});

    // The disabled status deliberately carries an offer, to show that switching off suppresses it,
    // while the problem still gets through to explain itself.
    auto disabled = status(false, true, {phone("a")});
    disabled.problem = "That isn't a relay address.";
    disabled.offer = "lumbra://pair?v=1";
    auto look = Look::of(disabled);
    EXPECT_FALSE(look.switchOn);
    EXPECT_EQ(look.pill, Look::Pill::none);
    EXPECT_EQ(look.problem, disabled.problem);
    EXPECT_FALSE(look.showsPairing);
    EXPECT_FALSE(look.offer) << "no pairing while off";

    // Pairing is shown as soon as remote control is enabled, even before the relay link is up; the
    // code itself needs an offer.
    look = Look::of(status(true, false));
    EXPECT_TRUE(look.switchOn);
    EXPECT_EQ(look.pill, Look::Pill::notLinked);
    EXPECT_TRUE(look.showsPairing);
    EXPECT_FALSE(look.offer) << "\"Show a Pairing Code\" in place of the code";

    auto linked = status(true, true, {phone("first"), phone("second")});
    linked.offer = "lumbra://pair?v=1&n=desk";
    look = Look::of(linked);
    EXPECT_EQ(look.pill, Look::Pill::linked);
    EXPECT_EQ(look.offer, linked.offer);
    EXPECT_EQ(look.phones, linked.phones) << "in the agent's order";
}

// In a window the sidebar and dividing space take 250, and the rest is halved: 1280 - 250 = 1030
// gives 515 each. At 1920 half would be 835, so the toolbox stops at 600 and the chat gets 1070;
// at 900 half would be 325, so the toolbox is raised to 360 and the chat shrinks to 290.
TEST(ShellRules, TheToolboxTakesHalfOfWhatTheSidebarLeavesWithinItsLimits) {
    using W = MainColumns::Widths;
    struct Case {
        double window;
        bool fullScreen;
        W widths;
    };
    const Case cases[] = {
        {1024, false, {0, 248, 1, 387, 387}},   // the smallest window
        {1280, false, {0, 248, 1, 515, 515}},   // the default size
        {1450, false, {0, 248, 1, 600, 600}},
        {1920, false, {0, 248, 1, 1070, 600}},  // the toolbox stops at 600
        {900, false, {0, 248, 1, 290, 360}},    // below the minimum the toolbox keeps 360
        {1280, true, {80, 0, 0, 0, 1200}},      // full screen: all but the leading strip
        {1920, true, {80, 0, 0, 0, 1840}},
    };
    for (const auto& c : cases) EXPECT_EQ(MainColumns::widths(c.window, c.fullScreen), c.widths) << c.window;
}

// Comparing whole maps catches a missing, extra or changed shortcut, whatever order the table
// lists them in.
TEST(ShellRules, CommandsHaveTheirShortcutsAndTheFullScreenTitleFollowsTheFlag) {
    std::map<std::string, std::string> shortcuts;
    for (const auto& s : AppCommands::shortcuts()) shortcuts[s.action] = s.accelerator;
    EXPECT_EQ(shortcuts, (std::map<std::string, std::string>{{"app.new-chat", "<Control>n"},
                                                             {"app.add-project", "<Control>o"},
                                                             {"app.new-canvas", "<Shift><Control>n"},
                                                             {"app.browser", "<Shift><Control>b"},
                                                             {"app.library", "<Shift><Control>l"},
                                                             {"app.toolbox-full-screen", "<Shift><Control>f"},
                                                             {"app.close-window", "<Control>w"},
                                                             {"app.quit", "<Control>q"}}));
    EXPECT_EQ(AppCommands::fullScreenTitle(false), "Full Screen");
    EXPECT_EQ(AppCommands::fullScreenTitle(true), "Exit Full Screen");
}

// 152 points rarely divide evenly by the module count, so widths must vary. With 21 modules at
// scale 1, five are 8 pixels wide and sixteen are 7: 40 + 112 = 152.
TEST(ShellRules, ModulesAreDrawnOnWholePixelsWithoutSeams) {
    for (int scale : {1, 2}) {
        for (int count : {21, 29, 57}) {
            auto edges = QRCode::edges(count, 152, scale);
            // One more edge than modules, since neighbours share an edge; that sharing leaves no
            // gap between them. The assertion also guards `front` and `back` against an empty
            // list.
            ASSERT_EQ(edges.size(), static_cast<std::size_t>(count) + 1);
            EXPECT_EQ(edges.front(), 0);
            EXPECT_EQ(edges.back(), 152);
            for (std::size_t i = 1; i < edges.size(); ++i) {
                // Edges are in points, so at scale 2 one may fall on a half point and still be on
                // a whole pixel; multiplying by the scale checks the pixels.
                double pixels = (edges[i] - edges[i - 1]) * scale;
                EXPECT_EQ(pixels, std::round(pixels)) << "whole pixels";
                // Modules differ by at most one pixel.
                EXPECT_GE(pixels, std::floor(152.0 * scale / count));
                EXPECT_LE(pixels, std::ceil(152.0 * scale / count));
            }
        }
    }
}

// Lowercase text needs the QR byte mode, whose largest code holds 2953 bytes, so 4000 can't fit.
// The result is then empty, and callers must check it before drawing.
TEST(ShellRules, ATextTooLongForAnyCodeHasNone) {
    EXPECT_TRUE(QRCode::image("lumbra://pair?v=1&n=desk"));
    EXPECT_FALSE(QRCode::image(std::string(4000, 'x'))) << "too long for any code";
}
