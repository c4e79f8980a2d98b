#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quillet::wire {

// The shortest decimal digits that read back to |value|, with the position of the
// decimal point: |value| = 0.d1d2...dk × 10^point. For finite, non-zero values.
struct ShortestDigits {
  std::array<char, 24> buffer{};
  std::size_t count = 0;
  int point = 0;

  std::string_view digits() const { return {buffer.data(), count}; }
};

ShortestDigits shortest_digits(double value);

}  // namespace quillet::wire
