/*
 * Looks a name up in a small table of symbols first, then among the icon file names.
 */
#include "Icons/SymbolIcon.h"

#include <array>
#include <utility>

namespace lumbra {

std::optional<Iconoir> symbolIcon(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Iconoir>, 9> symbols = {{
        {"xmark", Iconoir::xmark},
        {"list.bullet.clipboard", Iconoir::clipboardCheck},
        {"circle.fill", Iconoir::circle},
        {"plus", Iconoir::plus},
        {"checkmark", Iconoir::check},
        {"folder", Iconoir::folder},
        {"globe", Iconoir::globe},
        {"clock", Iconoir::clock},
        {"exclamationmark.triangle", Iconoir::warningTriangle},
    }};
    for (auto [symbol, icon] : symbols)
        if (symbol == name) return icon;
    // For example, "exclamationmark.triangle" is caught by the table, while "warning-triangle"
    // passes through to here and yields the same icon.
    return iconoir::named(name);
}

}  // namespace lumbra
