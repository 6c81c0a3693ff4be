#pragma once

// An icon's SVG from the design resource folder rendered by librsvg into an alpha mask
// (a cairo A8 surface) of a given edge in device pixels. Masks are kept per icon and
// edge for the life of the process; main thread only.

#include <cairomm/surface.h>

#include "Icons/Iconoir.h"

namespace lumbra::IconMask {

// The mask, `pixels` × `pixels`, the icon's view box scaled to fill it. An icon whose
// file is missing or unreadable gives an empty (transparent) mask.
Cairo::RefPtr<Cairo::ImageSurface> render(Iconoir icon, int pixels);

// How many pixels of `mask` are not fully transparent.
std::size_t coverage(const Cairo::RefPtr<Cairo::ImageSurface>& mask);

}  // namespace lumbra::IconMask
