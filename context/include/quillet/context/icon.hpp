#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillet::context {

// The window's default icon: 16 x 16 pixels of RGBA, row by row.
inline constexpr int kIconSize = 16;
inline constexpr std::size_t kIconBytes = std::size_t{kIconSize} * kIconSize * 4;
const std::array<std::uint8_t, kIconBytes>& window_icon_rgba();

}  // namespace quillet::context
