#pragma once

// The person's choice between following the desktop's look and forcing light or dark,
// with the colour scheme each imposes on a window and the texts it is offered under.

#include <array>
#include <optional>
#include <string_view>

#include "Tokens/Color.h"

namespace lumbra {

enum class Appearance { system, light, dark };

namespace appearance {

inline constexpr std::array<Appearance, 3> allCases = {Appearance::system, Appearance::light, Appearance::dark};
// A key for keeping the choice; nothing in the app stores it today.
inline constexpr std::string_view storageKey = "appearance";

// "system", "light" or "dark"; also the value's identity.
std::string_view rawValue(Appearance value);
// The value of exactly one of the raw values; absent for any other text.
std::optional<Appearance> fromRawValue(std::string_view raw);
// "Auto", "Light", "Dark".
std::string_view label(Appearance value);
// The scheme forced on a window; absent (follow the desktop) for system.
std::optional<ColorScheme> colorScheme(Appearance value);
// No appearance has a symbol: switches show their labels.
inline constexpr std::optional<std::string_view> symbol(Appearance) { return std::nullopt; }

}  // namespace appearance

}  // namespace lumbra
