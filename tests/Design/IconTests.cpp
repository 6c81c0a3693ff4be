/*
 * Checks icons from their names to their pixels. The Iconoir tests compare the enum with its file
 * names in both directions, then with the SVG files in the build folder, and render each icon as a
 * mask at several sizes. The IconImage tests cover the rule that turns a font size into an icon
 * edge, first as plain arithmetic and then on widgets in a shown window. Only that last test
 * starts the display itself.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Icons/IconImage.h"
#include "Icons/IconMask.h"
#include "Icons/Iconoir.h"
#include "Tokens/Typography.h"
#include "DesignDisplay.h"
#include <gtkmm.h>

using namespace lumbra;
using namespace lumbra::test;

// The first three pairs and the last follow the rule, with a number set off by its own hyphen; the
// nine between them are the exceptions. Names are looked up both ways, which matters for the
// microphones: "microphone" must find microphoneLine, as Iconoir::microphone has the solid file.
TEST(Iconoir, FileNamesFollowTheCaseNamesWithNineExceptions) {
    const std::pair<Iconoir, const char*> names[] = {
        {Iconoir::alignLeft, "align-left"},
        {Iconoir::viewColumns2, "view-columns-2"},
        {Iconoir::warningTriangleSolid, "warning-triangle-solid"},
        {Iconoir::chatBubbleQuestion, "chat-bubble-question-solid"},
        {Iconoir::checkCircle, "check-circle-solid"},
        {Iconoir::microphone, "microphone-solid"},
        {Iconoir::microphoneLine, "microphone"},
        {Iconoir::pin, "pin-solid"},
        {Iconoir::play, "play-solid"},
        {Iconoir::smartphone, "smartphone-device"},
        {Iconoir::undoCircle, "undo-circle-solid"},
        {Iconoir::xmarkCircle, "xmark-circle-solid"},
        {Iconoir::xmark, "xmark"},
    };
    for (auto [icon, name] : names) {
        EXPECT_EQ(iconoir::fileName(icon), name);
        EXPECT_EQ(iconoir::named(name), icon);
    }
    EXPECT_EQ(iconoir::asset(Iconoir::alignLeft), "Icons/align-left");
    // Lookup is exact. These are an exception's regular name, a missing hyphen, wrong capitals, an
    // empty name and a name with its extension.
    for (const char* unknown : {"check-circle", "view-columns2", "Align-Left", "", "align-left.svg"})
        EXPECT_EQ(iconoir::named(unknown), std::nullopt) << unknown;

    EXPECT_EQ(iconoir::allCases().size(), 85u);
    EXPECT_EQ(iconoir::allCases().front(), Iconoir::alignLeft);
    EXPECT_EQ(iconoir::allCases().back(), Iconoir::xmarkCircle);
    std::unordered_set<std::string_view> files;
    for (auto icon : iconoir::allCases()) files.insert(iconoir::fileName(icon));
    EXPECT_EQ(files.size(), 85u) << "every file name belongs to one icon";
    // An icon hashes as its file name does, not as its enum number.
    EXPECT_EQ(std::hash<Iconoir>{}(Iconoir::pin), std::hash<std::string_view>{}("pin-solid"));
}

TEST(Iconoir, EveryIconIsInTheBuiltFolderAndDrawsAtEverySize) {
    auto folder = buildPath("share/lumbra/LumbraDesign/Icons");
    std::size_t files = 0;
    // The comparison adds 0 or 1, so files with other extensions are not counted. With 85 SVG
    // files here and each icon's file found below, the folder and the enum match exactly.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.path().extension() == ".svg";
    EXPECT_EQ(files, 85u) << "exactly the icons named, nothing else";
    for (auto icon : iconoir::allCases()) {
        SCOPED_TRACE(std::string(iconoir::fileName(icon)));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / (std::string(iconoir::fileName(icon)) + ".svg")));
        // The three icon sizes, the gallery's 20 and a double-density 17.
        for (int pixels : {10, 13, 17, 20, 34}) {
            auto mask = IconMask::render(icon, pixels);
            EXPECT_EQ(mask->get_width(), pixels);
            auto covered = IconMask::coverage(mask);
            // Coverage is held strictly between nothing and the full square: at 10 pixels it must
            // be from 1 to 99.
            EXPECT_GT(covered, 0u) << pixels;
            EXPECT_LT(covered, static_cast<std::size_t>(pixels * pixels)) << "a shape, not a filled square";
        }
    }
    // The same mask comes back from the cache.
    EXPECT_EQ(IconMask::render(Iconoir::bug, 17).get(), IconMask::render(Iconoir::bug, 17).get());
}

// The expected edges are four thirds of the font size, rounded: 13 gives 17.33 and so 17, 11 gives
// 14.67 and so 15. The tie is 10.875, exactly 14.5, which must become 15; rounding half to even
// would give 14.
TEST(IconImage, EdgeFollowsTheFontRoundedHalfAwayFromZero) {
    const std::pair<double, double> edges[] = {{13, 17}, {12, 16}, {11, 15}, {10, 13}, {15, 20},
                                               {17, 23}, {26, 35}, {10.875, 15}, {0, 0}};
    for (auto [points, edge] : edges) EXPECT_EQ(IconImage::edgeFor(points), edge) << points;
}

TEST(IconImage, SizesItselfByItsSizeOrElseByItsFont) {
    startDesignDisplay();
    auto* window = new Gtk::Window();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    auto* sized = Gtk::make_managed<IconImage>(Iconoir::folder, 13);
    // The 26-point class would make an edge of 35, so a width of 13 proves that the given size
    // wins.
    sized->add_css_class(Typography::screenTitle.cssClass());
    auto* following = Gtk::make_managed<IconImage>(Iconoir::folder);
    following->add_css_class(Typography::body.cssClass());
    auto* large = Gtk::make_managed<IconImage>(Iconoir::folder);
    large->add_css_class(Typography::screenTitle.cssClass());
    for (auto* icon : {sized, following, large}) {
        // A horizontal box stretches its children to its full height by default. Aligning them to
        // the start keeps each icon at its own height, which the check of 13 below needs.
        icon->set_valign(Gtk::Align::START);
        box->append(*icon);
    }
    window->set_child(*box);
    window->present();
    ASSERT_TRUE(drawn(GTK_WIDGET(box->gobj())));
    // A given size wins over the font; without one the edge follows it.
    EXPECT_EQ(sized->get_width(), 13);
    EXPECT_EQ(sized->get_height(), 13);
    EXPECT_EQ(following->get_width(), 17);
    EXPECT_EQ(large->get_width(), 35);
    // Deleting the window also ends the managed box and icons, so their pointers must not be used
    // after this.
    delete window;
}
