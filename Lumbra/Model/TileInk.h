#pragma once

// The colour of a project's letter tile, worked out from its path alone, so a project
// keeps its colour on every launch and in every view (the sidebar's row, the library's
// cards).

#include <array>
#include <cstddef>
#include <string_view>

#include "Chat/Project.h"
#include "Tokens/Palette.h"

namespace lumbra::TileInk {

// The five inks, in the order the path's hash picks them.
inline constexpr std::array<DynamicColor, 5> inks = {Palette::clay, Palette::teal, Palette::blue, Palette::green,
                                                     Palette::amber};

// h = (31 × h + scalar) mod 65536 over the Unicode scalars of `path`, as stored (no
// normalisation); a byte that is no UTF-8 counts as U+FFFD.
std::uint16_t hash(std::string_view path);

// The ink at hash mod 5.
const DynamicColor& of(std::string_view path);
inline const DynamicColor& of(const Project& project) { return of(project.path); }

}  // namespace lumbra::TileInk
