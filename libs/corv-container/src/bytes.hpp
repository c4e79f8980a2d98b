/*
 * Reads and writes the fixed-width little-endian integers of zip records, and names the four-byte
 * signatures that open each record kind.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Little-endian fields of the zip format.
namespace corv::container::bytes {

// Assembles n bytes starting from the last one, so p[0] lands in the lowest byte. The caller must
// guarantee that n bytes are readable.
inline std::uint64_t le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(le(p, 2)); }
inline std::uint32_t u32(const unsigned char* p) { return static_cast<std::uint32_t>(le(p, 4)); }
inline std::uint64_t u64(const unsigned char* p) { return le(p, 8); }

// Appends the low n bytes of v, least significant byte first, as zip records expect.
inline void put(std::string& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kDirectorySignature = 0x02014b50;
inline constexpr std::uint32_t kLocalSignature = 0x04034b50;

}  // namespace corv::container::bytes
