#pragma once

// The design system's entry points for the app: its fonts and the one call that makes
// it ready before the first window.

#include <filesystem>
#include <optional>

namespace lumbra::LumbraDesign {

// Registers the design resource folder's fonts for this process, once; later calls
// return the first call's result. See FontRegistration::run.
bool registerFonts();

// The design resource folder's "Fonts" folder; absent when it has none.
std::optional<std::filesystem::path> fontsFolder();

// Readies GTK for the design system: the renderer of its windows (RendererChoice), libadwaita, the fonts, the token style sheets and
// the appearance of every window. Call once GTK is initialised, before the first window.
void start();

}  // namespace lumbra::LumbraDesign
