/*
 * Defines the chip presets, each as font, minimum height, corner radius and resting text colour.
 * Without a radius `tab`, `strip` and `pill` become capsules, while `toolTab` and `key` round by 8
 * and `tile` by 12.
 */
#include "Components/ChipStyle.h"

#include "Tokens/Palette.h"

namespace lumbra {

const ChipStyle ChipStyle::tab{Typography::captionBold, 36, std::nullopt, Palette::textMuted};
const ChipStyle ChipStyle::strip{Typography::captionBold, 32, std::nullopt, Palette::textMuted};
const ChipStyle ChipStyle::toolTab{Typography::captionBold, 32, 8, Palette::textMuted};
const ChipStyle ChipStyle::tile{Typography::captionBold, 44, 12, Palette::textSecondary};
const ChipStyle ChipStyle::pill{Typography::monoSmall, 36, std::nullopt, Palette::textSecondary};
const ChipStyle ChipStyle::key{Typography::monoSmall, 32, 8, Palette::textSecondary};

}  // namespace lumbra
