#include "ChatScreen/PangoText.h"

#include <memory>

#include <glib.h>

namespace lumbra::PangoText {

namespace {
using GString = std::unique_ptr<gchar, decltype(&g_free)>;
}

std::string valid(std::string_view text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
    GString made(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), g_free);
    return made.get();
}

std::string escaped(std::string_view text) {
    std::string checked = valid(text);
    GString made(g_markup_escape_text(checked.data(), static_cast<gssize>(checked.size())), g_free);
    return made.get();
}

}  // namespace lumbra::PangoText
