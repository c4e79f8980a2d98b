/*
 * Makes random 32-character lowercase hex ids. Sixteen bytes from /dev/urandom are XORed byte by
 * byte with the wall-clock time in nanoseconds, so an id still varies with the clock when the
 * random source cannot be opened or read.
 */
#include "quillet/ids.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

namespace quillet {
namespace {

// Bytes that could not be read stay zero: the clock alone still makes an id.
std::array<std::uint8_t, 16> random_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(std::fopen("/dev/urandom", "rb"),
                                                         &std::fclose);
  if (source) {
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), source.get());
    for (std::size_t i = got; i < bytes.size(); ++i) bytes[i] = 0;
  }
  return bytes;
}

unsigned __int128 nanos_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
}

}  // namespace

std::string id_from(const std::array<std::uint8_t, 16>& random, unsigned __int128 nanos) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (std::size_t i = 0; i < 16; ++i) {
    // Time bytes are taken lowest first. Bytes past the width of the nanosecond count are zero, so
    // there the random byte passes through unchanged. Example: random 0x3c with time byte 0x05
    // gives 0x39, written "39".
    const auto time_byte = static_cast<std::uint8_t>(nanos >> (8 * i));
    const auto b = static_cast<std::uint8_t>(random[i] ^ time_byte);
    id += kHex[b >> 4];
    id += kHex[b & 0xF];
  }
  return id;
}

std::string new_id() { return id_from(random_bytes(), nanos_since_epoch()); }

}  // namespace quillet
