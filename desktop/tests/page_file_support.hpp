#pragma once

// Page files as the embedding step stores them, for the tests that serve them.

#include <brotli/encode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace desktop::testing {

// The text brotli-compressed.
inline std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

}  // namespace desktop::testing
