#pragma once

// The app's colour tokens. Sixteen follow the appearance (a light and a dark value);
// nine are one fixed colour; seven more are the text shades of a hue or a grey. Views take colours from here by token name, through the
// generated CSS classes or, for what they draw themselves, by resolving a token against
// their window's scheme.

#include <array>

#include "Tokens/Color.h"

namespace lumbra::Palette {

inline constexpr DynamicColor ground = DynamicColor::dynamic("ground", 0xf7f6f3, 0x0f1113);
inline constexpr DynamicColor surface = DynamicColor::dynamic("surface", 0xffffff, 0x141719);
inline constexpr DynamicColor surfaceRaised = DynamicColor::dynamic("surfaceRaised", 0xffffff, 0x181b1f);
inline constexpr DynamicColor field = DynamicColor::dynamic("field", 0xefeeea, 0x1a1d21);
inline constexpr DynamicColor control = DynamicColor::dynamic("control", 0xe6e4df, 0x23272c);
inline constexpr DynamicColor border = DynamicColor::dynamic("border", 0xe4e2dd, 0x1e2227);
inline constexpr DynamicColor borderStrong = DynamicColor::dynamic("borderStrong", 0xd6d4ce, 0x2a2e34);
inline constexpr DynamicColor borderActive = DynamicColor::dynamic("borderActive", 0xbdbbb5, 0x3a3f46);
inline constexpr DynamicColor text = DynamicColor::dynamic("text", 0x16181b, 0xe8e6e1);
inline constexpr DynamicColor textSecondary = DynamicColor::dynamic("textSecondary", 0x4a5058, 0xa9aeb5);
inline constexpr DynamicColor textMuted = DynamicColor::dynamic("textMuted", 0x6b7179, 0x8a9099);
inline constexpr DynamicColor textFaint = DynamicColor::dynamic("textFaint", 0x8a9099, 0x6f757d);
inline constexpr DynamicColor textDisabled = DynamicColor::dynamic("textDisabled", 0xb4b8bd, 0x4a5058);
inline constexpr DynamicColor amber = DynamicColor::fixed("amber", 0xf0b341);
inline constexpr DynamicColor amberDim = DynamicColor::dynamic("amberDim", 0xe8cf94, 0x4a3a16);
inline constexpr DynamicColor amberGround = DynamicColor::dynamic("amberGround", 0xfbf1da, 0x1f1a10);
inline constexpr DynamicColor blue = DynamicColor::fixed("blue", 0x5b9cf6);
inline constexpr DynamicColor green = DynamicColor::fixed("green", 0x4cc38a);
inline constexpr DynamicColor blueTrack = DynamicColor::dynamic("blueTrack", 0xcfdff7, 0x25344b);
inline constexpr DynamicColor teal = DynamicColor::fixed("teal", 0x3dbfa8);
inline constexpr DynamicColor clay = DynamicColor::fixed("clay", 0xd97757);
inline constexpr DynamicColor danger = DynamicColor::fixed("danger", 0xe5676b);
inline constexpr DynamicColor onDanger = DynamicColor::fixed("onDanger", 0xffffff);
inline constexpr DynamicColor onAccent = DynamicColor::fixed("onAccent", 0x0f1113);
inline constexpr DynamicColor shadow = DynamicColor::fixed("shadow", 0x000000);

// Text in a hue, or in a quiet grey, where the colour itself reads too faintly on the
// light grounds, fields, controls and tints: a darker shade of the same hue in light
// mode, at least 4.5:1 on each of them; the colour itself in dark mode. Fills, dots and
// icons keep the colour itself.
inline constexpr DynamicColor amberText = DynamicColor::dynamic("amberText", 0x885c0b, 0xf0b341);
inline constexpr DynamicColor blueText = DynamicColor::dynamic("blueText", 0x0b5ed0, 0x5b9cf6);
inline constexpr DynamicColor greenText = DynamicColor::dynamic("greenText", 0x26714d, 0x4cc38a);
inline constexpr DynamicColor tealText = DynamicColor::dynamic("tealText", 0x247062, 0x3dbfa8);
inline constexpr DynamicColor dangerText = DynamicColor::dynamic("dangerText", 0xc22126, 0xe5676b);
inline constexpr DynamicColor mutedText = DynamicColor::dynamic("mutedText", 0x5f646b, 0x8a9099);
inline constexpr DynamicColor faintText = DynamicColor::dynamic("faintText", 0x656b74, 0x6f757d);

// Every token in declared order.
inline constexpr std::array<DynamicColor, 32> all = {
    ground, surface, surfaceRaised, field,  control, border, borderStrong, borderActive, text,
    textSecondary, textMuted, textFaint, textDisabled, amber, amberDim, amberGround, blue,
    green, blueTrack, teal, clay, danger, onDanger, onAccent, shadow, amberText, blueText,
    greenText, tealText, dangerText, mutedText, faintText};

}  // namespace lumbra::Palette
