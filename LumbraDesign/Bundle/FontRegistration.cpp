/*
 * Hands a folder's font files to fontconfig, then tells Pango that the font set has changed. The
 * listing is a plain static step, while the registration runs under a once flag and keeps its
 * outcome for later calls.
 */
#include "Bundle/FontRegistration.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <pango/pangocairo.h>

namespace lumbra {

FontRegistration::FontRegistration(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

std::vector<std::filesystem::path> FontRegistration::fontFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // An error while listing ends the loop without throwing, and the files gathered so far are
    // still returned.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto extension = it->path().extension();
        if (extension == ".ttf" || extension == ".otf") files.push_back(it->path());
    }
    return files;
}

bool FontRegistration::run() {
    // Callers on other threads wait here until the first run is done, so `result_` is settled
    // before it is read.
    std::call_once(once_, [this] {
        if (!folder_) return;
        auto files = fontFiles(*folder_);
        FcConfig* config = FcConfigGetCurrent();
        for (const auto& file : files)
            // A file fontconfig refuses is skipped; the others still count.
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
        // A font map made before this point caches the old font set.
        if (!files.empty())
            if (auto* map = pango_cairo_font_map_get_default(); map && PANGO_IS_FC_FONT_MAP(map))
                pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
        result_ = !files.empty();
    });
    return result_;
}

}  // namespace lumbra
