#pragma once

// The design tokens as the toolbox's web pages (the canvas and the plan editor) take them
// with their "theme" command: every palette token's CSS colour in the scheme, by token
// name ("ground", "textMuted"…), the canvas's paper ("paper", the same in both schemes)
// and the annotation inks ("inkRed"…). The pages' style sheets use them as custom
// properties ("--ground").

#include "Support/JSONValue.h"
#include "Tokens/Color.h"

namespace lumbra {

struct PageTheme {
    static JSONValue::Object colors(ColorScheme scheme);
};

}  // namespace lumbra
