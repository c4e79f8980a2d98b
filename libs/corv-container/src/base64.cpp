/*
 * Converts bytes to and from standard base64 text with "=" padding. The encoder works on whole
 * three-byte groups and then pads a one- or two-byte tail. The decoder checks in a fixed order:
 * first every symbol before the trailing "=" run, then the length, then the unused low bits of the
 * last symbol. Because of that order, a stray character is reported ahead of a bad length. Every
 * refusal is a sentence that names the offending byte as a decimal number together with its
 * offset.
 */
#include "corv/container/base64.hpp"

#include <array>
#include <cstdint>

namespace corv::container {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time: each byte outside the alphabet maps to -1, and that includes "=". The
// decoder therefore refuses any "=" that is not part of the trailing padding.
constexpr std::array<int, 256> decoding_table() {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = decoding_table();

// The byte is printed as its decimal value, so a control byte or a non-ASCII byte can still be
// shown in the message.
std::string symbol_error(const char* what, unsigned char c, std::size_t offset) {
  return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    // The 24 bits of three bytes give four 6-bit symbols, taken from the highest bits down.
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // A one-byte tail gives two symbols and "==", and a two-byte tail gives three symbols and "=".
  // The output length is therefore always a multiple of four.
  if (rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (kDecode[c] < 0)
      return std::unexpected(symbol_error(c == '=' ? "Invalid padding" : "Invalid symbol", c, i));
  }
  // The length check includes the padding, so unpadded text such as "QQ" is refused.
  if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid input length."));
  // A single leftover symbol carries only 6 bits, which is less than one byte.
  if (body.size() % 4 == 1) return std::unexpected(std::string("Invalid input length."));
  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  // Example: "QQ==" leaves 12 bits. One byte comes out and 4 bits are left over, and those must be
  // zero. "QR==" leaves 0001 and is refused.
  int bits = 0;
  for (const char ch : body) {
    // Bits shifted out of the top of acc are lost harmlessly, because only the low bits+8 bits are
    // ever read.
    acc = (acc << 6) | static_cast<std::uint32_t>(kDecode[static_cast<unsigned char>(ch)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // The bits left in the last character must be zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const auto last = static_cast<unsigned char>(body.back());
    return std::unexpected(symbol_error("Invalid last symbol", last, body.size() - 1));
  }
  return out;
}

}  // namespace corv::container
