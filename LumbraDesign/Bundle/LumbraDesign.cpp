#include "Bundle/LumbraDesign.h"

#include <adwaita.h>

#include "Bundle/DesignBundle.h"
#include "Bundle/FontRegistration.h"
#include "Bundle/RendererChoice.h"
#include "Components/GlassSurface.h"
#include "Components/KeyPresses.h"
#include "Styles/AppearanceScope.h"
#include "Styles/DesignStyles.h"

namespace lumbra::LumbraDesign {

bool registerFonts() {
    static FontRegistration registration(fontsFolder());
    return registration.run();
}

std::optional<std::filesystem::path> fontsFolder() { return DesignBundle::resource("Fonts"); }

void start() {
    // Before any window exists: GTK picks a window's renderer as it realizes it.
    RendererChoice::apply();
    adw_init();
    registerFonts();
    DesignStyles::install(GlassSurface::styleSheet());
    AppearanceScope::install();
    // Every window of the app shows its ring wherever a key hands the keyboard on.
    KeyPresses::watch();
}

}  // namespace lumbra::LumbraDesign
