/*
 * Builds a box-shadow value from an elevation's offset, blur and opacity, applied to the palette's
 * shadow colour.
 */
#include "Tokens/Elevation.h"

#include "Tokens/Palette.h"

namespace lumbra {

std::string Elevation::css() const {
    auto number = [](double value) {
        auto text = std::to_string(value);
        // "4.000000" becomes "4." here and "4" once the bare point goes.
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    };
    return "0 " + number(y) + "px " + number(radius) + "px " + Palette::shadow.light.withOpacity(opacity).css();
}

}  // namespace lumbra
