// The renderer the app's windows draw with: the rule as a plain function, and the
// windows of a display started as the app starts its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Bundle/RendererChoice.h"
#include "Design/DesignDisplay.h"

using namespace lumbra;

TEST(RendererChoice, CairoOnSoftwareGLUnlessThePersonNamesARenderer) {
    const std::optional<std::string> none;
    struct Row {
        const char* personsChoice;
        std::optional<std::string> glRenderer;
        std::optional<std::string> chosen;
        bool askedForGL;
    } rows[] = {
        // Software rasterisers: cairo.
        {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", "cairo", true},
        {nullptr, "softpipe", "cairo", true},
        {nullptr, "Software Rasterizer", "cairo", true},
        {nullptr, "Gallium 0.4 on softpipe", "cairo", true},
        {nullptr, "Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", "cairo", true},
        {nullptr, "zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits))", "cairo", true},
        // Hardware, or no GL at all: GTK's own choice (which falls back to cairo by
        // itself without GL).
        {nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", none, true},
        {nullptr, "NVIDIA GeForce RTX 3060/PCIe/SSE2", none, true},
        {nullptr, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", none, true},
        {nullptr, none, none, true},
        // An empty GSK_RENDERER names nothing: the app chooses.
        {"", "llvmpipe (LLVM 15.0.6, 256 bits)", "cairo", true},
        {"", "NVIDIA GeForce RTX 3060/PCIe/SSE2", none, true},
        // The person's renderer wins, whatever the GL, without asking for it.
        {"gl", "llvmpipe (LLVM 15.0.6, 256 bits)", none, false},
        {"ngl", "llvmpipe (LLVM 15.0.6, 256 bits)", none, false},
        {"cairo", "NVIDIA GeForce RTX 3060/PCIe/SSE2", none, false},
        {"vulkan", none, none, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.personsChoice ? row.personsChoice : "(unset)") + " / " +
                     row.glRenderer.value_or("(no GL)"));
        bool asked = false;
        auto chosen = RendererChoice::choose(row.personsChoice, [&] {
            asked = true;
            return row.glRenderer;
        });
        EXPECT_EQ(chosen, row.chosen);
        EXPECT_EQ(asked, row.askedForGL);
    }
}

// The virtual display's GL is Mesa's llvmpipe: its windows draw with cairo, unless
// GSK_RENDERER names another (tests/CMakeLists.txt runs this again with gl).
TEST(RendererChoice, TheDisplaysWindowsDrawWithTheChoiceOrThePersons) {
    test::startDesignDisplay();
    const char* named = std::getenv("GSK_RENDERER");
    std::string expected = "GskCairoRenderer";
    if (named && std::string(named) == "gl") expected = "GskGLRenderer";
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), gtk_spinner_new());
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(test::drawn(window));
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window))), expected.c_str());
    gtk_window_destroy(GTK_WINDOW(window));
}
