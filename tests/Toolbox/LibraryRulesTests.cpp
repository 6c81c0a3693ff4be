#include <gtest/gtest.h>

#include "Support/Characters.h"
#include "Toolbox/BoardPreview.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryPane.h"
#include "Toolbox/LibraryRows.h"
#include "Toolbox/PlanPreview.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

const Date now = Date::fromUnix(1'750'000'000);

Project project(const std::string& name, double openedAgo) {
    auto made = Project::make(UUID::random(), name, "/home/you/code/" + name, now.adding(-86400 * 90));
    made.openedAt = now.adding(-openedAgo);
    return made;
}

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
    EXPECT_EQ(LibraryRows::reloadKey(workspace), (std::vector<UUID>{b.id, c.id, a.id}));
}

TEST(LibraryRules, ColumnsOfAtLeast220PointsInsideThePadding) {
    const std::pair<int, int> cases[] = {{0, 1},   {100, 1}, {251, 1}, {483, 1}, {484, 2},
                                         {715, 2}, {716, 3}, {760, 3}, {1200, 5}};
    for (auto [width, columns] : cases) EXPECT_EQ(LibraryRows::columns(width), columns) << width;
}

TEST(LibraryRules, RowsGroupByProjectInOrderWithTheEmptyTexts) {
    auto own = project("own", 500), other = project("other", 5), quiet = project("quiet", 1);
    std::vector<Project> order{own, other, quiet};
    std::vector<LibraryEntry> items{canvas(own, "A"), plan(own, "b.md"), canvas(own, "C"),
                                    canvas(other, "D"), plan(other, "e.md")};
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
    EXPECT_EQ(shape(LibraryRows::rows(items, {}, order, own.id, 2)), "[own*](2)(1)[other](2)");
    EXPECT_EQ(shape(LibraryRows::rows(items, {}, order, other.id, 3)), "[own](3)[other*](2)");
    // A project with nothing visible has no header.
    EXPECT_EQ(shape(LibraryRows::rows(items, {LibraryEntry::Kind::plan, ""}, order, own.id, 2)),
              "[own*](1)[other](1)");
    EXPECT_EQ(shape(LibraryRows::rows(items, {std::nullopt, "D"}, order, own.id, 2)), "[other](1)");
    EXPECT_EQ(shape(LibraryRows::rows(items, {LibraryEntry::Kind::plan, "A"}, order, own.id, 2)),
              LibraryRows::nothingMatches);
    EXPECT_EQ(shape(LibraryRows::rows({}, {LibraryEntry::Kind::plan, "A"}, order, own.id, 2)), LibraryRows::nothingYet);

    // Cards keep the scan's order; gaps: padding, header to cards, between rows, between groups.
    auto rows = LibraryRows::rows(items, {}, order, own.id, 2);
    EXPECT_EQ(rows[1].entries[0].name, "A");
    EXPECT_EQ(rows[1].entries[1].name, "b.md");
    std::vector<int> tops, bottoms;
    for (const auto& row : rows) {
        tops.push_back(row.top);
        bottoms.push_back(row.bottom);
    }
    EXPECT_EQ(tops, (std::vector<int>{16, 10, 12, 20, 10}));
    EXPECT_EQ(bottoms, (std::vector<int>{0, 0, 0, 0, 16}));
    EXPECT_EQ(LibraryRows::rows({}, {}, order, own.id, 2).front().top, 16 + 40);
}

// Tab tries the rows in the order they are drawn (the list keeps its row widgets in any
// order), past the row with the keyboard, each way; from outside, all of them.
TEST(LibraryRules, TabTriesTheRowsInTheGridsOrder) {
    using Order = std::vector<std::size_t>;
    const std::vector<double> tops{120, 0, 40, 300};
    const struct {
        std::optional<std::size_t> at;
        bool backward;
        Order tried;
    } cases[] = {
        {std::nullopt, false, {1, 2, 0, 3}}, {std::nullopt, true, {3, 0, 2, 1}},
        {2, false, {0, 3}},                  {2, true, {1}},
        {3, false, {}},                      {1, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryPane::rowsToTry(tops, c.at, c.backward), c.tried) << c.at.value_or(99) << c.backward;
    EXPECT_TRUE(LibraryPane::rowsToTry({}, std::nullopt, false).empty());
}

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
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].name, "b");
    EXPECT_EQ(targets[1].name, "a");
}

TEST(LibraryRules, BoardsScaleToFitAndLoadByAnEncodedAddress) {
    EXPECT_DOUBLE_EQ(BoardPreview::scale(300, 130, {"x.html", 2560, 1600}), 0.08125);
    EXPECT_DOUBLE_EQ(BoardPreview::scale(300, 130, {"x.html", 200, 100}), 1.3);
    EXPECT_DOUBLE_EQ(BoardPreview::scale(300, 130, {"x.html", 390, 844}), 130.0 / 844);
    EXPECT_EQ(BoardPreview::url("R1A Cart.html"), "lumbra-canvas://canvas/b/R1A%20Cart.html");
    EXPECT_EQ(BoardPreview::url("R2B · Größe?.html"), "lumbra-canvas://canvas/b/R2B%20%C2%B7%20Gr%C3%B6%C3%9Fe%3F.html");
    EXPECT_EQ(BoardPreview::url("50%#.htm"), "lumbra-canvas://canvas/b/50%25%23.htm");
    // A board rewritten in place is another key; the same board is the same key.
    CanvasBoard board{"R1A.html", 1280, 800, 1000.5};
    auto key = BoardPreview::key("/p/.lumbra/canvas/c", board);
    EXPECT_EQ(key, BoardPreview::key("/p/.lumbra/canvas/c", board));
    board.modified = 1000.75;
    EXPECT_NE(key, BoardPreview::key("/p/.lumbra/canvas/c", board));
}

TEST(LibraryRules, PlanPreviewTakesTheFirst600CharactersOfUTF8Text) {
    test::TempDir project;
    auto plans = project.path() / ".lumbra" / "plans";
    std::filesystem::create_directories(plans);
    auto file = plans / "plan.md";
    std::string long_text;
    for (int i = 0; i < 700; ++i) long_text += "é";
    test::writeFile(file, long_text);
    EXPECT_EQ(PlanPreview::text(file), long_text.substr(0, 1200));  // 600 two-byte characters
    test::writeFile(file, "# Short\n\nplan");
    EXPECT_EQ(PlanPreview::text(file), "# Short\n\nplan");
    // A huge plan is read only as far as its preview needs, even when that cuts a character.
    std::string huge = "ab";  // so that the first 64 KiB end inside a character
    while (huge.size() < 200000) huge += "\u00e9\u20ac";
    test::writeFile(file, huge);
    EXPECT_EQ(characters::count(PlanPreview::text(file)), 600u);
    test::writeFile(file, "bad \xff bytes");
    EXPECT_EQ(PlanPreview::text(file), "");
    EXPECT_EQ(PlanPreview::text(plans / "deleted.md"), "");
    // A link to a device is no plan to read, however much it would give.
    std::filesystem::create_symlink("/dev/zero", plans / "zero.md");
    EXPECT_EQ(PlanPreview::text(plans / "zero.md"), "");
}

}  // namespace
}  // namespace lumbra
