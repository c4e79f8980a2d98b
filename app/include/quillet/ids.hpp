#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillet {

// A fresh file id: 32 lower-case hexadecimal characters.
std::string new_id();

// The id made from 16 random bytes and a clock reading in nanoseconds since 1970:
// byte i is random byte i XOR byte i of the time taken little-endian.
std::string id_from(const std::array<std::uint8_t, 16>& random, unsigned __int128 nanos);

}  // namespace quillet
