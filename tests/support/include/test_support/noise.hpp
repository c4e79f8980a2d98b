#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// Letters in an order deflate cannot shrink much, the same on every run: a file
// holding them is about as large as they are.
inline std::string noise(std::size_t size) {
  std::string out;
  std::uint32_t x = 2463534242u;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<char>('a' + x % 26));
  }
  return out;
}

}  // namespace test_support
