#pragma once

// Which of GTK's renderers draws the app's windows. GTK 4.8 draws with OpenGL wherever
// the display has it, also when that GL is a software rasteriser (a virtual machine, a
// remote desktop, a virtual display): there its GL renderer repaints the whole window
// for every frame of an animation, and one spinner takes several cores, where its cairo
// renderer redraws only what changed. So on software GL the app names cairo; with
// hardware GL GTK's own choice stays, and a GSK_RENDERER the person set always wins.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra::RendererChoice {

// Whether `glRenderer`, the GL_RENDERER text of a GL driver, names a software rasteriser.
bool isSoftware(std::string_view glRenderer);

// The renderer to name for the app's windows, or none to leave GTK's own choice.
// `personsChoice` is GSK_RENDERER (null when unset). `glRenderer` tells the GL_RENDERER
// text of the display's GL, none without GL; it is asked only when the choice hangs on it.
std::optional<std::string> choose(const char* personsChoice,
                                  const std::function<std::optional<std::string>()>& glRenderer);

// Names the choice on the default display, where GTK looks before GSK_RENDERER. Call
// after GTK has opened the display and before the first window is realized: GTK picks
// a window's renderer as it realizes it.
void apply();

// The renderer `apply` named for the default display's windows; none where it left the
// choice to GTK, or to the person's GSK_RENDERER.
std::optional<std::string> named();

}  // namespace lumbra::RendererChoice
