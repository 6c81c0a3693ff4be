/*
 * Checks the rules behind the library view as plain values, without opening a window: which
 * entries a filter shows, how they fall into rows, where the keys and the view go, and what cards
 * and previews say. Small helpers build projects and entries whose ages are counted back from one
 * fixed moment, so dates read the same on each run. The row tests send entries, a filter, a
 * project order and a column count through LibraryRows::rows; the tests of changed rows and of the
 * keys then work on its result. The tests share nothing but the helpers and that moment, so they
 * can run in any order. Only the plan preview test writes files.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Support/Characters.h"
#include "Toolbox/BoardPreview.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryKeyboard.h"
#include "Toolbox/LibraryRows.h"
#include "Toolbox/PlanPreview.h"
#include "common/TestSupport.h"

namespace lumbra {

// Read by the test runner wherever a change is compared.
void PrintTo(const LibraryChange& change, std::ostream* out) {
    *out << "rows from " << change.first << ": to " << change.beforeEnd << " before, to " << change.afterEnd << " after";
}

namespace {

// A fixed moment instead of the clock: an entry made 60 seconds before it reads "1 minute ago"
// whenever the test runs.
const Date now = Date::fromUnix(1'750'000'000);

// openedAgo is in seconds, so a smaller number means opened more recently. Each call draws a new
// id, even for the same name, so a test must keep the returned project and reuse it for the owner,
// the order and the own id.
Project project(const std::string& name, double openedAgo) {
    auto made = Project::make(UUID::random(), name, "/home/you/code/" + name, now.adding(-86400 * 90));
    made.openedAt = now.adding(-openedAgo);
    return made;
}

// The boards are lettered from A: three of them are R1A.html, R1B.html and R1C.html. The age of
// one minute is what the facts test expects to read, and the waits in the date tests are counted
// from it too.
LibraryEntry canvas(const Project& owner, const std::string& name, std::size_t boards = 1) {
    LibraryEntry entry;
    entry.kind = LibraryEntry::Kind::canvas;
    entry.project = owner;
    entry.name = name;
    entry.url = "file://" + owner.path + "/.lumbra/canvas/" + name + "/";
    entry.modified = now.adding(-60);
    for (std::size_t i = 0; i < boards; ++i) entry.boards.push_back({"R1" + std::string(1, char('A' + i)) + ".html"});
    return entry;
}

// Without a title the plan goes by its file name, which the search cases rely on. It is two hours
// old, so its facts differ from a canvas's in the date as well as in the kind.
LibraryEntry plan(const Project& owner, const std::string& file, std::optional<std::string> title = std::nullopt) {
    LibraryEntry entry;
    entry.kind = LibraryEntry::Kind::plan;
    entry.project = owner;
    entry.name = file;
    entry.url = "file://" + owner.path + "/.lumbra/plans/" + file;
    entry.modified = now.adding(-3600 * 2);
    entry.title = std::move(title);
    return entry;
}

TEST(LibraryRules, FilterByKindAndSearch) {
    auto store = project("Storefront", 10);
    auto entries = std::vector<LibraryEntry>{canvas(store, "checkout flow"), plan(store, "cart.md", "Cart redesign"),
                                             plan(store, "size-guide.md")};
    using K = LibraryEntry::Kind;
    // visible runs parallel to entries: the canvas, the titled plan, the untitled plan. An entry
    // added above needs one more value in each case, as the loop indexes both with the same i.
    struct Case {
        std::optional<K> kind;
        std::string search;
        std::vector<bool> visible;
    };
    const Case cases[] = {
        {std::nullopt, "", {true, true, true}},
        {K::canvas, "", {true, false, false}},
        {K::plan, "", {false, true, true}},
        {std::nullopt, "CHECKOUT", {true, false, false}},  // capitals find small letters
        {K::plan, "checkout", {false, false, false}},      // only a canvas title holds it
        {std::nullopt, "front", {true, true, true}},       // the project's name
        {std::nullopt, "size-guide", {false, false, true}},  // a plan without title: its name less ".md"
        {std::nullopt, "cart.md", {false, false, false}},  // a titled plan is found by its title
        {std::nullopt, " ", {true, true, false}},          // one blank, used as typed
    };
    for (const auto& c : cases) {
        LibraryFilter filter{c.kind, c.search};
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(filter.shows(entries[i]), c.visible[i]) << "search '" << c.search << "', entry " << i;
    }
}

// Opened 300, 10 and 100 seconds ago, the projects are b, c, a by recency, which differs from the
// workspace's own a, b, c. The own project is taken out of that order and put in front: for c it
// gives c, b, a.
TEST(LibraryRules, OwnProjectFirstThenMostRecentlyOpened) {
    auto a = project("a", 300), b = project("b", 10), c = project("c", 100);
    Workspace workspace;
    workspace.projects = {a, b, c};
    auto names = [](const std::vector<Project>& projects) {
        std::vector<std::string> out;
        for (const auto& p : projects) out.push_back(p.name);
        return out;
    };
    EXPECT_EQ(names(LibraryRows::projectOrder(a, workspace)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(names(LibraryRows::projectOrder(c, workspace)), (std::vector<std::string>{"c", "b", "a"}));
    // A project not (or no longer) in the workspace still leads.
    auto gone = project("gone", 0);
    EXPECT_EQ(names(LibraryRows::projectOrder(gone, workspace)), (std::vector<std::string>{"gone", "b", "c", "a"}));
    // The key has the ids by recency alone, with no own project moved to the front.
    EXPECT_EQ(LibraryRows::reloadKey(workspace), (std::vector<UUID>{b.id, c.id, a.id}));
}

// The widths step by 232: a card of 220 and a gap of 12. Two columns need 2 × 220 + 12 + 2 × 16 of
// padding = 484, and three need 716, so 483 and 715 test the last point before each. A width too
// small for even one card still gives one column, so later steps never get zero.
TEST(LibraryRules, ColumnsOfAtLeast220PointsInsideThePadding) {
    const std::pair<int, int> cases[] = {{0, 1},   {100, 1}, {251, 1}, {483, 1}, {484, 2},
                                         {715, 2}, {716, 3}, {760, 3}, {1200, 5}};
    for (auto [width, columns] : cases) EXPECT_EQ(LibraryRows::columns(width), columns) << width;
}

TEST(LibraryRules, RowsGroupByProjectInOrderWithTheEmptyTexts) {
    // quiet gets no entries, so it must leave no trace in any of the expected shapes, though it is
    // in the order and was opened last.
    auto own = project("own", 500), other = project("other", 5), quiet = project("quiet", 1);
    std::vector<Project> order{own, other, quiet};
    std::vector<LibraryEntry> items{canvas(own, "A"), plan(own, "b.md"), canvas(own, "C"),
                                    canvas(other, "D"), plan(other, "e.md")};
    // Writes rows as one string: a heading as [name], with a star for the own project, a row of
    // cards as its count in parentheses, and a text row as its text.
    auto shape = [](const std::vector<LibraryRow>& rows) {
        std::string out;
        for (const auto& row : rows) {
            if (row.kind == LibraryRow::Kind::header)
                out += "[" + row.project.name + (row.ownProject ? "*" : "") + "]";
            else if (row.kind == LibraryRow::Kind::cards)
                out += "(" + std::to_string(row.entries.size()) + ")";
            else
                out += row.text;
        }
        return out;
    };
    // Three entries of own in two columns make a row of two and a row of one. The next project
    // starts under its own heading and doesn't fill up the short row.
    EXPECT_EQ(shape(LibraryRows::rows(items, {}, order, own.id, 2)), "[own*](2)(1)[other](2)");
    // The own id only sets the star: other keeps its second place, because the order passed in
    // decides. Putting the own project first is the work of projectOrder.
    EXPECT_EQ(shape(LibraryRows::rows(items, {}, order, other.id, 3)), "[own](3)[other*](2)");
    // A project with nothing visible has no header.
    EXPECT_EQ(shape(LibraryRows::rows(items, {LibraryEntry::Kind::plan, ""}, order, own.id, 2)),
              "[own*](1)[other](1)");
    // Capitals don't count in a search, so "D" would also find "b.md" and "e.md" if an untitled
    // plan's ending were searched. Only the canvas D may be left.
    EXPECT_EQ(shape(LibraryRows::rows(items, {std::nullopt, "D"}, order, own.id, 2)), "[other](1)");
    EXPECT_EQ(shape(LibraryRows::rows(items, {LibraryEntry::Kind::plan, "A"}, order, own.id, 2)),
              LibraryRows::nothingMatches);
    // The same filter as above, but with no entries at all: the text then says there is nothing
    // yet, not that nothing matches.
    EXPECT_EQ(shape(LibraryRows::rows({}, {LibraryEntry::Kind::plan, "A"}, order, own.id, 2)), LibraryRows::nothingYet);

    // Cards keep the scan's order; gaps: padding, header to cards, between rows, between groups.
    auto rows = LibraryRows::rows(items, {}, order, own.id, 2);
    // A canvas and a plan stand side by side in one row: the kinds are not sorted apart.
    EXPECT_EQ(rows[1].entries[0].name, "A");
    EXPECT_EQ(rows[1].entries[1].name, "b.md");
    std::vector<int> tops, bottoms;
    for (const auto& row : rows) {
        tops.push_back(row.top);
        bottoms.push_back(row.bottom);
    }
    // Read along [own](2)(1)[other](2): 16 of padding over the first heading, 10 from a heading to
    // its cards, 12 between rows of one project, 20 before the next project's heading, then 10
    // again. Only the last row has space below it, so adding or removing rows at the end also
    // changes the row that was last.
    EXPECT_EQ(tops, (std::vector<int>{16, 10, 12, 20, 10}));
    EXPECT_EQ(bottoms, (std::vector<int>{0, 0, 0, 0, 16}));
    // A text standing alone gets 40 more than the list's padding above it.
    EXPECT_EQ(LibraryRows::rows({}, {}, order, own.id, 2).front().top, 16 + 40);
}

// While a folder doesn't answer, the library names its project after what it shows, and
// never says it has nothing; before the first scan it says nothing either way.
TEST(LibraryRules, FoldersThatDontAnswerAreNamedAndTheLibraryNeverSaysItIsEmpty) {
    auto own = project("own", 500), slow = project("slow", 5);
    std::vector<Project> order{own, slow};
    std::vector<LibraryEntry> items{canvas(own, "A"), plan(own, "b.md")};
    // Texts are put in angle brackets so that a row with an empty text, "<>", can be told from no
    // rows at all, which gives an empty string.
    auto shape = [](const std::vector<LibraryRow>& rows) {
        std::string out;
        for (const auto& row : rows)
            out += row.kind == LibraryRow::Kind::header  ? "[" + row.project.name + "]"
                   : row.kind == LibraryRow::Kind::cards ? "(" + std::to_string(row.entries.size()) + ")"
                                                         : "<" + row.text + ">";
        return out;
    };
    // Built with the function under test, so the cases below check where the note appears; its
    // wording is checked on its own at the end.
    const auto waitingSlow = "<" + LibraryRows::waitingText({"slow"}) + ">";
    struct Case {
        const char* what;
        std::vector<LibraryEntry> items;
        LibraryFilter filter;
        // The first value is true until the first scan is in, the second names the projects whose
        // folders are waited on. A default one means the scan is done and no folder is
        // outstanding.
        LibraryWaiting waiting;
        std::string rows;
    } cases[] = {
        {"before the first scan", {}, {}, {true, {}}, "<>"},
        {"before the first scan, entries given", items, {}, {true, {}}, "[own](2)"},
        {"nothing found, one folder waited on", {}, {}, {false, {"slow"}}, waitingSlow},
        {"entries found, one folder waited on", items, {}, {false, {"slow"}}, "[own](2)" + waitingSlow},
        {"nothing matches, one folder waited on", items, {LibraryEntry::Kind::plan, "zzz"}, {false, {"slow"}},
         waitingSlow},
        {"nothing found, no folder waited on", {}, {}, {}, "<" + std::string(LibraryRows::nothingYet) + ">"},
        {"nothing matches, no folder waited on", items, {std::nullopt, "zzz"}, {},
         "<" + std::string(LibraryRows::nothingMatches) + ">"},
    };
    for (const auto& c : cases) {
        auto rows = LibraryRows::rows(c.items, c.filter, order, own.id, 2, c.waiting);
        EXPECT_EQ(shape(rows), c.rows) << c.what;
        // The note keeps its distance from what comes before it, and the list its padding.
        if (!rows.empty()) {
            // Whatever comes last, cards or note, carries the bottom padding. The check for an
            // empty list has to come first, since back() on an empty vector is undefined.
            EXPECT_EQ(rows.back().bottom, 16) << c.what;
            if (rows.size() > 1 && rows.back().kind == LibraryRow::Kind::note) {
                EXPECT_EQ(rows.back().top, 20) << c.what;
            }
        }
    }
    // One name takes "folder", "its" and "it"; two are joined by "and"; from three on commas come
    // first, with none before the "and".
    EXPECT_EQ(LibraryRows::waitingText({"slow"}),
              "Waiting for the folder of slow: its canvases and plans show here once it answers.");
    EXPECT_EQ(LibraryRows::waitingText({"slow", "far"}),
              "Waiting for the folders of slow and far: their canvases and plans show here once they answer.");
    EXPECT_EQ(LibraryRows::waitingText({"slow", "far", "gone"}),
              "Waiting for the folders of slow, far and gone: their canvases and plans show here once they answer.");
}

// A rescan or a filter hands the list only the rows that changed, so the rows around
// them keep their widgets and their boards' pages.
TEST(LibraryRules, OnlyTheRowsThatChangedAreHandedOn) {
    auto own = project("own", 500), other = project("other", 5);
    std::vector<Project> order{own, other};
    std::vector<LibraryEntry> items{canvas(own, "A"), canvas(own, "B"), canvas(own, "C"), canvas(own, "D"),
                                    canvas(other, "E"), canvas(other, "F")};
    // Own project, order and column count are fixed here, so two results differ only through the
    // entries or the filter given.
    auto rows = [&](std::vector<LibraryEntry> entries, LibraryFilter filter = {}) {
        return LibraryRows::rows(entries, filter, order, own.id, 2);
    };
    auto before = rows(items);  // [own](A B)(C D)[other](E F)
    auto renamed = items;
    renamed[2].name = "C2";
    auto fewer = items;
    // Takes out E, the first entry of other, so F moves up within the last row. The heading above
    // it stays the same.
    fewer.erase(fewer.begin() + 4);
    auto more = items;
    more.push_back(canvas(other, "G"));
    struct Case {
        const char* what;
        std::vector<LibraryRow> before, after;
        // The first differing row, then the end of the differing stretch before and after, each
        // one past its last row. {2, 3, 3} replaces row 2 alone; {4, 5, 6} replaces row 4 with two
        // rows; {5, 5, 5} is an empty stretch at the end. In the filtered case row 2 counts as
        // changed although its cards are the same, because it is now last and gains the bottom
        // padding.
        LibraryChange change;
    } cases[] = {
        {"alike", before, before, {5, 5, 5}},
        {"one entry rewritten", before, rows(renamed), {2, 3, 3}},
        {"one gone from the last row", before, rows(fewer), {4, 5, 5}},
        // The last row keeps the list's padding below it.
        {"a row more at the end", before, rows(more), {4, 5, 6}},
        {"a group filtered out", before, rows(items, {std::nullopt, "own"}), {2, 5, 3}},
        {"nothing left", before, rows({}), {0, 5, 1}},
        {"from nothing", rows({}), before, {0, 1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LibraryRows::change(c.before, c.after), c.change);
    }
}

// The keys walk the grid by the rows' values, whichever rows have cards made: two
// projects, the first with rows of 3, 3 and 1 cards, the second with one row of 2.
TEST(LibraryRules, KeysMoveThroughTheWholeGridByItsShape) {
    auto own = project("own", 500), other = project("other", 5);
    std::vector<LibraryEntry> items;
    for (int i = 0; i < 7; ++i) items.push_back(canvas(own, "o" + std::to_string(i)));
    for (int i = 0; i < 2; ++i) items.push_back(canvas(other, "t" + std::to_string(i)));
    auto rows = LibraryRows::rows(items, {}, {own, other}, own.id, 3);
    ASSERT_EQ(rows.size(), 6u);  // [own] (3) (3) (1) [other] (2)
    using K = LibraryKey;
    using P = std::optional<LibraryPlace>;
    // The row index counts headings too, so the rows with cards here are 1, 2, 3 and 5. The column
    // counts from 0 within its row.
    auto at = [](std::size_t row, std::size_t column) { return P(LibraryPlace{row, column}); };
    // No value in from means the keyboard is outside the grid; no value in to means that the key
    // leaves it. Tab and Shift+Tab can leave, while the arrows stay on the card they are on when
    // there is nowhere further to go.
    const struct {
        P from;
        K key;
        P to;
        const char* why;
    } cases[] = {
        {std::nullopt, K::next, at(1, 0), "Tab into the grid: the first card"},
        {std::nullopt, K::previous, at(5, 1), "Shift+Tab into it: the last"},
        {at(1, 2), K::next, at(2, 0), "Tab at a row's end: the next row"},
        {at(3, 0), K::next, at(5, 0), "over the next project's heading"},
        {at(5, 1), K::next, std::nullopt, "past the last card: out"},
        {at(1, 0), K::previous, std::nullopt, "before the first: out"},
        {at(5, 0), K::previous, at(3, 0), "back over a heading to a short row"},
        {at(2, 0), K::previous, at(1, 2), "back to the row above's last card"},
        {at(1, 2), K::right, at(2, 0), "Right goes on to the next row"},
        {at(5, 1), K::right, at(5, 1), "Right stops at the last card"},
        {at(1, 0), K::left, at(1, 0), "Left stops at the first"},
        {at(2, 1), K::left, at(2, 0), "Left within a row"},
        {at(1, 1), K::down, at(2, 1), "Down: the same column"},
        {at(2, 2), K::down, at(3, 0), "into a short row: the nearest column"},
        {at(3, 0), K::down, at(5, 0), "Down over a heading"},
        {at(5, 1), K::down, at(5, 1), "Down in the last row stays"},
        {at(5, 1), K::up, at(3, 0), "Up to a short row"},
        {at(2, 2), K::up, at(1, 2), "Up: the same column"},
        {at(1, 2), K::up, at(1, 2), "Up in the first row stays"},
        {at(1, 1), K::pageDown, at(3, 0), "a page of two rows"},
        {at(2, 1), K::pageDown, at(5, 1), "to the last row at most"},
        {at(5, 0), K::pageUp, at(2, 0), "a page up"},
        {at(2, 2), K::pageUp, at(1, 2), "to the first row at most"},
        {at(3, 0), K::first, at(1, 0), "Home"},
        {at(1, 0), K::last, at(5, 1), "End"},
        {std::nullopt, K::last, at(5, 1), "End from outside"},
        {at(4, 0), K::next, at(5, 0), "a place on a heading (the rows changed): the row above counts"},
        {at(2, 7), K::down, at(3, 0), "a column past a row's end counts as its last"},
    };
    // The 2 is the page's height in rows of cards, with headings left out: from row 5 a page up
    // passes row 3 and lands on row 2. Only the row landed on limits the column: from (2, 1) a
    // page down gives (5, 1), although row 3 between them has a single card.
    for (const auto& c : cases) EXPECT_EQ(LibraryRows::move(rows, c.from, c.key, 2), c.to) << c.why;
    // No cards at all: nowhere to go.
    auto empty = LibraryRows::rows({}, {}, {own}, own.id, 3);
    // Without entries the list is one text row. A key from outside finds no card, and a place kept
    // from earlier rows, here past the end of the list, gives no place either and must not be read
    // as an index.
    EXPECT_EQ(LibraryRows::move(empty, std::nullopt, K::next, 2), std::nullopt);
    EXPECT_EQ(LibraryRows::move(empty, at(1, 0), K::down, 2), std::nullopt);
}

// A list 5000 points long seen 500 at a time; the first row of cards spans 50 to 230,
// under its project's heading.
TEST(LibraryRules, TheViewFollowsTheKeyboardAndShowsTheTopWithTheFirstRow) {
    using Span = std::pair<double, double>;
    // value is where the view starts now and row is the span to show. With top set, the row is to
    // stand that far below the view's start: 2000 - 100 = 1900. Without it the view moves as
    // little as it can: a row ending at 780 needs 780 - 500 = 280. The result stops at 5000 - 500
    // = 4500. For the first row the start of the list wins if the row still fits under it: 230
    // does within 500, but 600 doesn't, so that view starts at the row's own 50.
    const struct {
        double value;
        Span row;
        std::optional<double> top;
        bool first;
        double to;
        const char* why;
    } cases[] = {
        {0, {600, 780}, std::nullopt, false, 280, "a row below: as little as shows it"},
        {1000, {900, 1080}, std::nullopt, false, 900, "a row above: to its top"},
        {1000, {1100, 1280}, std::nullopt, false, 1000, "a row in view: the view stays"},
        {1000, {2000, 2180}, 100, false, 1900, "a page: the row where the one left stood"},
        {4000, {4800, 4980}, 0, false, 4500, "a page past the end: the end"},
        {30, {50, 230}, std::nullopt, true, 0, "the first row under a cut heading: the top"},
        {4500, {50, 230}, std::nullopt, true, 0, "the first row from the end (Home): the top"},
        {300, {50, 230}, 20, true, 0, "a page to the first row: the top"},
        {30, {50, 230}, std::nullopt, false, 30, "the same place, not the first row: the view stays"},
        {1000, {50, 600}, std::nullopt, true, 50, "a first row taller than the view with the top: its start"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryKeyboard::followTo(c.value, 500, 5000, c.row, c.top, c.first), c.to) << c.why;
}

// Only a count of one takes the singular, so no boards reads "0 boards". A plan shows its kind
// where a canvas shows its count.
TEST(LibraryRules, FactsCountEveryBoardAndSayTheDate) {
    auto owner = project("p", 0);
    struct Case {
        LibraryEntry entry;
        std::string facts;
    };
    const Case cases[] = {
        {canvas(owner, "c", 0), "0 boards \u00B7 1 minute ago"},
        {canvas(owner, "c", 1), "1 board \u00B7 1 minute ago"},
        {canvas(owner, "c", 3), "3 boards \u00B7 1 minute ago"},
        {plan(owner, "p.md"), "Plan \u00B7 2 hours ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(LibraryCard::facts(c.entry, now), c.facts);
}

// The next moment a card's date reads differently, from ages on either side of each unit's
// edge: with it the words change, before it they don't.
TEST(LibraryRules, ADateIsSaidAgainWhenItsWordsChange) {
    using namespace std::chrono_literals;
    auto owner = project("p", 0);
    auto entry = canvas(owner, "c", 1);
    // The wait runs to the next edge of the unit in use: at 130 seconds the next minute is 180, so
    // 50 seconds; at 5400 the next hour is 7200, so 1800. At three days it is one hour, long
    // before another day has passed, so a wait can also end with the words unchanged. A negative
    // age is an entry dated ahead of the clock, which gets the longest wait.
    const struct {
        double age;  // seconds
        std::chrono::milliseconds wait;
    } cases[] = {
        {0, 1s}, {44.5, 500ms}, {59, 1s}, {60, 60s}, {130, 50s}, {3599, 1s},
        {3600, 3600s}, {5400, 1800s}, {86399, 1s}, {86400 * 3, 3600s}, {-30, LibraryCard::longestDateWait},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        auto at = Date::fromUnix(entry.modified.unixSeconds() + c.age);
        auto wait = LibraryCard::untilDateChanges(entry, at);
        // Unix seconds held in a double and a wait in whole milliseconds don't meet exactly, hence
        // the 20 ms of tolerance.
        EXPECT_NEAR(double(wait.count()), double(c.wait.count()), 20);
        // For an entry dated ahead only the wait is checked, not the words.
        if (c.age < 0) continue;
        auto then = [&](std::chrono::milliseconds after) {
            return LibraryCard::facts(entry, Date::fromUnix(at.unixSeconds() + double(after.count()) / 1000));
        };
        // 30 ms is more than the tolerance above, so this moment lies before the edge even if the
        // wait came out slightly long.
        EXPECT_EQ(then(wait - 30ms), LibraryCard::facts(entry, at));
        // A wait at its upper limit needn't end at an edge, so a change of words is asked for only
        // below it.
        if (wait < LibraryCard::longestDateWait) {
            EXPECT_NE(then(wait), LibraryCard::facts(entry, at));
        }
    }
}

// Entries saved within one second say their seconds in step: a pass of the dates at the
// next whole second changes them all, and none in between.
TEST(LibraryRules, DatesSavedWithinASecondMoveOnTogether) {
    auto owner = project("p", 0);
    auto early = canvas(owner, "early", 1), late = canvas(owner, "late", 1);
    // The two entries are saved 0.7 seconds apart within one second. At 12.5 their real ages are
    // 12.4 and 11.7, which would read as 12 and 11 seconds and fall due at different moments. Both
    // must count from the whole second instead, so that one pass of the dates serves them both.
    double second = std::floor(early.modified.unixSeconds());
    early.modified = Date::fromUnix(second + 0.1);
    late.modified = Date::fromUnix(second + 0.8);
    for (double age : {0.95, 12.5, 59.3, 61.7}) {
        SCOPED_TRACE(age);
        auto at = Date::fromUnix(second + age);
        EXPECT_EQ(LibraryCard::untilDateChanges(early, at), LibraryCard::untilDateChanges(late, at));
        EXPECT_EQ(LibraryCard::facts(early, at), LibraryCard::facts(late, at));
    }
}

// Copying needs a second project to copy to, so a workspace with one offers nothing. With three,
// the entry's own project c is left out, and b, opened 10 seconds ago, comes before a, opened 300
// seconds ago.
TEST(LibraryRules, CopyTargetsAreTheOtherProjectsMostRecentFirst) {
    auto a = project("a", 300), b = project("b", 10), c = project("c", 100);
    Workspace one;
    one.projects = {a};
    EXPECT_FALSE(LibraryCard::canCopy(one));
    EXPECT_TRUE(LibraryCard::copyTargets(one, canvas(a, "x")).empty());
    Workspace three;
    three.projects = {a, b, c};
    EXPECT_TRUE(LibraryCard::canCopy(three));
    auto targets = LibraryCard::copyTargets(three, canvas(c, "x"));
    // Stops the test here if the count is wrong, as the lines below index both targets.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].name, "b");
    EXPECT_EQ(targets[1].name, "a");
}

TEST(LibraryRules, BoardsScaleToFitAndLoadByAnEncodedAddress) {
    // The smaller of the two ratios wins, so the whole board fits: 300 / 2560 is about 0.117 and
    // 130 / 1600 is 0.08125.
    EXPECT_DOUBLE_EQ(BoardPreview::scale(300, 130, {"x.html", 2560, 1600}), 0.08125);
    // A board smaller than its space is scaled up: 300 / 200 = 1.5 and 130 / 100 = 1.3, so 1.3,
    // with no limit at 1.
    EXPECT_DOUBLE_EQ(BoardPreview::scale(300, 130, {"x.html", 200, 100}), 1.3);
    EXPECT_DOUBLE_EQ(BoardPreview::scale(300, 130, {"x.html", 390, 844}), 130.0 / 844);
    EXPECT_EQ(BoardPreview::url("R1A Cart.html"), "lumbra-canvas://canvas/b/R1A%20Cart.html");
    // Letters outside ASCII are encoded byte by byte from UTF-8, so ö becomes %C3%B6. An unencoded
    // question mark would start the address's query and cut the file name short.
    EXPECT_EQ(BoardPreview::url("R2B · Größe?.html"), "lumbra-canvas://canvas/b/R2B%20%C2%B7%20Gr%C3%B6%C3%9Fe%3F.html");
    // A bare # would start a fragment, and a bare % would be read as the start of an escape.
    EXPECT_EQ(BoardPreview::url("50%#.htm"), "lumbra-canvas://canvas/b/50%25%23.htm");
    // A board rewritten in place is another key; the same board is the same key.
    CanvasBoard board{"R1A.html", 1280, 800, 1000.5};
    auto key = BoardPreview::key("/p/.lumbra/canvas/c", board);
    EXPECT_EQ(key, BoardPreview::key("/p/.lumbra/canvas/c", board));
    // Moves the time by a quarter of a second within the same whole second: a key made from whole
    // seconds would miss this rewrite.
    board.modified = 1000.75;
    EXPECT_NE(key, BoardPreview::key("/p/.lumbra/canvas/c", board));
}

TEST(LibraryRules, PlanPreviewTakesTheFirst600CharactersOfUTF8Text) {
    // This local hides the helper function of the same name for the rest of the test.
    test::TempDir project;
    auto plans = project.path() / ".lumbra" / "plans";
    std::filesystem::create_directories(plans);
    auto file = plans / "plan.md";
    std::string long_text;
    for (int i = 0; i < 700; ++i) long_text += "é";
    test::writeFile(file, long_text);
    // substr counts bytes while the preview counts characters: each é takes two bytes, so 600 of
    // the 700 end at byte 1200.
    EXPECT_EQ(PlanPreview::text(file), long_text.substr(0, 1200));  // 600 two-byte characters
    test::writeFile(file, "# Short\n\nplan");
    EXPECT_EQ(PlanPreview::text(file), "# Short\n\nplan");
    // A huge plan is read only as far as its preview needs, even when that cuts a character.
    std::string huge = "ab";  // so that the first 64 KiB end inside a character
    while (huge.size() < 200000) huge += "\u00e9\u20ac";
    // After the two letters come units of 2 + 3 bytes. 65536 - 2 = 13106 × 5 + 4, so the first 64
    // KiB end after two of the euro sign's three bytes.
    test::writeFile(file, huge);
    // The first 600 characters take only 2 + 299 × 5 = 1497 bytes, far from the cut. The broken
    // character at the end of what was read must not make the text count as bad UTF-8, which would
    // give an empty preview as in the next case.
    EXPECT_EQ(characters::count(PlanPreview::text(file)), 600u);
    // The byte 0xFF never occurs in UTF-8. One such byte empties the whole preview, including the
    // good text before it.
    test::writeFile(file, "bad \xff bytes");
    EXPECT_EQ(PlanPreview::text(file), "");
    // A plan deleted between the scan and its preview gives an empty text, not an exception.
    EXPECT_EQ(PlanPreview::text(plans / "deleted.md"), "");
    // A link to a device is no plan to read, however much it would give.
    std::filesystem::create_symlink("/dev/zero", plans / "zero.md");
    // The device never reaches an end, and its zero bytes are valid UTF-8, so neither the end of
    // the file nor the check for bad bytes would stop it: what the link points to has to be looked
    // at.
    EXPECT_EQ(PlanPreview::text(plans / "zero.md"), "");
}

}  // namespace
}  // namespace lumbra
