/*
 * Checks that the design fonts are registered with fontconfig from a folder, and that both
 * fontconfig and Pango then pick exactly those faces. Registration adds to fontconfig's current
 * configuration, which the whole process shares, so the helpers read that set back and narrow it
 * by folder, and the tests compare counts before and after instead of expecting fixed totals. The
 * folder tests work on temporary copies of built fonts; the typeface tests register the design
 * folder first, then look each face up.
 */
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include "Bundle/FontRegistration.h"
#include "Bundle/LumbraDesign.h"
#include "Tokens/Typeface.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// The PostScript names of the fonts this process registered itself.
std::vector<std::pair<std::string, std::string>> applicationFonts() {
    std::vector<std::pair<std::string, std::string>> fonts;
    // Null when the process has registered nothing, hence the check in the loop condition.
    FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *name = nullptr, *file = nullptr;
        // The strings belong to the pattern, so they are copied into the result. A property the
        // font lacks leaves its pointer null and becomes an empty string.
        FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &name);
        FcPatternGetString(set->fonts[i], FC_FILE, 0, &file);
        fonts.emplace_back(name ? reinterpret_cast<char*>(name) : "", file ? reinterpret_cast<char*>(file) : "");
    }
    return fonts;
}

// The PostScript names of the registered fonts whose files lie in one folder: other
// tests of the process may have registered the design fonts themselves already.
std::vector<std::string> registeredFrom(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& [name, file] : applicationFonts())
        if (std::filesystem::path(file).parent_path() == folder) names.push_back(name);
    return names;
}

std::filesystem::path builtFont(const std::string& file) {
    return buildPath("share/lumbra/LumbraDesign/Fonts") / file;
}

}  // namespace

TEST(FontRegistration, TakesOnlyTtfAndOtfFilesAndRunsOnce) {
    TempDir folder;
    std::filesystem::copy_file(builtFont("SpaceGrotesk_700Bold.ttf"), folder / "display.ttf");
    std::filesystem::copy_file(builtFont("IBMPlexSans-Regular.ttf"), folder / "text.OTF");
    writeFile(folder / "notes.txt", "not a font");
    // The extension's case counts: text.OTF is passed over like notes.txt, which leaves
    // display.ttf alone.
    EXPECT_EQ(FontRegistration::fontFiles(folder.path()), std::vector{folder / "display.ttf"});

    FontRegistration registration(folder.path());
    EXPECT_TRUE(registration.run());
    EXPECT_EQ(registeredFrom(folder.path()), std::vector<std::string>{"SpaceGrotesk-Bold"});
    auto count = applicationFonts().size();

    // A later run does nothing, even once the folder has changed.
    std::filesystem::copy_file(builtFont("IBMPlexSans-SemiBold.ttf"), folder / "semibold.ttf");
    // Still true, though nothing new is registered: the result tells that the fonts are in, not
    // that this call added them.
    EXPECT_TRUE(registration.run());
    EXPECT_EQ(applicationFonts().size(), count);
    EXPECT_EQ(registeredFrom(folder.path()), std::vector<std::string>{"SpaceGrotesk-Bold"});
}

TEST(FontRegistration, AFolderWithoutFontsOrNoFolderReportsFalse) {
    TempDir empty;
    writeFile(empty / "README", "fonts go here");
    auto before = applicationFonts().size();
    // Three ways to have no fonts: a folder holding only a README, a path that does not exist, and
    // no path at all.
    EXPECT_FALSE(FontRegistration(empty.path()).run());
    EXPECT_FALSE(FontRegistration(empty / "missing").run());
    EXPECT_FALSE(FontRegistration(std::nullopt).run());
    EXPECT_EQ(applicationFonts().size(), before);
}

TEST(Fonts, EveryTypefaceResolvesToTheDesignFolder) {
    ASSERT_TRUE(LumbraDesign::registerFonts());
    EXPECT_TRUE(LumbraDesign::registerFonts());
    auto folder = LumbraDesign::fontsFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, buildPath("share/lumbra/LumbraDesign/Fonts"));
    for (auto face : typeface::allCases) {
        std::string name(typeface::postScriptName(face));
        SCOPED_TRACE(name);
        // Asked by PostScript name, fontconfig answers with that face.
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
        // Both substitutions have to come before the match, which expects a completed pattern.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        // Fontconfig answers with the nearest font even when none has the name, so a match proves
        // nothing until its name is compared.
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        ASSERT_TRUE(match);
        FcChar8* matched = nullptr;
        FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &matched);
        // `matched` points into `match`, so it is read before the pattern is destroyed.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(matched)), name);
        FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        // And the face is one this process registered from the design folder.
        bool ours = false;
        // The name alone could come from a copy installed on the system; the file's folder tells
        // the two apart.
        for (const auto& [font, file] : applicationFonts())
            ours |= font == name && std::filesystem::path(file).parent_path() == *folder;
        EXPECT_TRUE(ours);
    }
}

TEST(Fonts, PangoLaysOutEachTypefaceInItsOwnFace) {
    ASSERT_TRUE(LumbraDesign::registerFonts());
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    auto width = [&](const Pango::FontDescription& font) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font.gobj());
        pango_layout_set_text(layout, "Projects, chats and a toolbox", -1);
        int w = 0, h = 0;
        // In Pango units, 1024 to a device unit, so even differences below a pixel count.
        pango_layout_get_size(layout, &w, &h);
        g_object_unref(layout);
        return w;
    };
    for (auto face : typeface::allCases) {
        SCOPED_TRACE(std::string(typeface::postScriptName(face)));
        auto font = typeface::font(face, 13);
        // The face Pango picks for the description is exactly the design face.
        PangoFont* loaded = pango_context_load_font(context, font.gobj());
        ASSERT_TRUE(loaded && PANGO_IS_FC_FONT(loaded));
        FcChar8* name = nullptr;
        // The pattern and its name belong to the loaded font, which is released only after the
        // comparison.
        FcPatternGetString(pango_fc_font_get_pattern(PANGO_FC_FONT(loaded)), FC_POSTSCRIPT_NAME, 0, &name);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), typeface::postScriptName(face));
        g_object_unref(loaded);
        // And the text measures unlike the fallback face of an unknown family.
        auto fallback = font;
        // Only the family changes; size and weight stay, so a different width comes from the face
        // itself.
        fallback.set_family("Lumbra No Such Family");
        EXPECT_NE(width(font), width(fallback));
    }
    g_object_unref(context);
}
