#include "quillet/context/icon.hpp"

namespace quillet::context {
namespace {

// A blue tile with rounded corners crossed by a white quill stroke.
constexpr std::array<std::uint8_t, kIconBytes> draw_icon() {
  std::array<std::uint8_t, kIconBytes> px{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const int i = (y * kIconSize + x) * 4;
      const int dx = x < 2 ? 2 - x : (x > 13 ? x - 13 : 0);
      const int dy = y < 2 ? 2 - y : (y > 13 ? y - 13 : 0);
      if (dx * dx + dy * dy > 4) continue;  // outside the rounded corner: transparent
      const bool stroke = (x + y == 17 || x + y == 18) && x >= 4 && x <= 13;
      px[i + 0] = stroke ? 255 : 0x2b;
      px[i + 1] = stroke ? 255 : 0x6c;
      px[i + 2] = stroke ? 255 : 0xb0;
      px[i + 3] = 255;
    }
  }
  return px;
}

constexpr auto kIcon = draw_icon();

}  // namespace

const std::array<std::uint8_t, kIconBytes>& window_icon_rgba() { return kIcon; }

}  // namespace quillet::context
