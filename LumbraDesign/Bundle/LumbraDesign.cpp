#include "Bundle/LumbraDesign.h"

#include <adwaita.h>

#include "Bundle/DesignBundle.h"
#include "Bundle/FontRegistration.h"
#include "Components/GlassSurface.h"
#include "Styles/AppearanceScope.h"
#include "Styles/DesignStyles.h"

namespace lumbra::LumbraDesign {

bool registerFonts() {
    static FontRegistration registration(fontsFolder());
    return registration.run();
}

std::optional<std::filesystem::path> fontsFolder() { return DesignBundle::resource("Fonts"); }

void start() {
    adw_init();
    registerFonts();
    DesignStyles::install(GlassSurface::styleSheet());
    AppearanceScope::install();
}

}  // namespace lumbra::LumbraDesign
