/*
 * Gathers palette tokens and annotation inks into one object of CSS colour strings; "paper" takes
 * the light ground whatever the scheme.
 */
#include "Toolbox/PageTheme.h"

#include "Tokens/Palette.h"
#include "Toolbox/CanvasPane.h"

namespace lumbra {

JSONValue::Object PageTheme::colors(ColorScheme scheme) {
    JSONValue::Object colors;
    for (const auto& token : Palette::all) colors[token.name] = token.resolve(scheme).css();
    colors["paper"] = Palette::ground.light.css();
    for (auto ink : CanvasAnnotate::allInks) colors["ink" + CanvasPane::inkHelp(ink)] = CanvasPane::inkColor(ink).css();
    return colors;
}

}  // namespace lumbra
