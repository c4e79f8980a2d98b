#pragma once

#include <array>
#include <cstdint>

namespace quillet::context {

// The window's default icon: 16 x 16 pixels of RGBA, row by row.
inline constexpr int kIconSize = 16;
const std::array<std::uint8_t, kIconSize * kIconSize * 4>& window_icon_rgba();

}  // namespace quillet::context
