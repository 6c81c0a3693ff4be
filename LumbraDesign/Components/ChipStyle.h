#pragma once

// The look of a chip: its font, minimum height, corner radius (none: a capsule) and
// the text colour while it is not selected; six presets.

#include <optional>

#include "Tokens/Color.h"
#include "Tokens/Typography.h"

namespace lumbra {

struct ChipStyle {
    FontToken font;
    double height;
    std::optional<double> radius;
    DynamicColor restText;

    static const ChipStyle tab, strip, toolTab, tile, pill, key;
};

}  // namespace lumbra
