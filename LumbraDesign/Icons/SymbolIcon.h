#pragma once

// The icon that stands in for a symbol name the views are written with: the few
// symbol names of the desktop design ("xmark", "list.bullet.clipboard", …) map to their
// nearest icon of the set; any other name is taken as an icon's file name. Absent when
// neither fits; such a symbol is drawn as nothing.

#include <optional>
#include <string_view>

#include "Icons/Iconoir.h"

namespace lumbra {

std::optional<Iconoir> symbolIcon(std::string_view name);

}  // namespace lumbra
