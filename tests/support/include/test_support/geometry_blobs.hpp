#pragma once

// Geometry cells built in the tests: little-endian WKB, GeoPackage blobs around it,
// and blobs written into SQL as literals.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using Blob = std::vector<std::uint8_t>;
using XY = std::array<double, 2>;
using Envelope = std::array<double, 4>;  // min x, min y, max x, max y

inline void put_u32(Blob& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_f64(Blob& out, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
inline void put_points(Blob& out, const std::vector<XY>& points) {
  put_u32(out, static_cast<std::uint32_t>(points.size()));
  for (const auto& p : points) {
    put_f64(out, p[0]);
    put_f64(out, p[1]);
  }
}

inline Blob wkb_point(double x, double y) {
  Blob out{1};
  put_u32(out, 1);
  put_f64(out, x);
  put_f64(out, y);
  return out;
}
inline Blob wkb_line(const std::vector<XY>& points) {
  Blob out{1};
  put_u32(out, 2);
  put_points(out, points);
  return out;
}
inline Blob wkb_polygon(const std::vector<std::vector<XY>>& rings) {
  Blob out{1};
  put_u32(out, 3);
  put_u32(out, static_cast<std::uint32_t>(rings.size()));
  for (const auto& ring : rings) put_points(out, ring);
  return out;
}
// A closed square ring from (x, y) with side d.
inline std::vector<XY> square(double x, double y, double d) {
  return {{x, y}, {x + d, y}, {x + d, y + d}, {x, y + d}, {x, y}};
}

// A GeoPackage blob around the WKB: little-endian header, srs 4326, with an x/y
// envelope (stored min x, max x, min y, max y) when one is given.
inline Blob gp(const Blob& wkb, std::optional<Envelope> envelope = std::nullopt,
               bool empty = false) {
  Blob out{'G', 'P', 0,
           static_cast<std::uint8_t>(0x01 | (envelope ? 0x02 : 0) | (empty ? 0x10 : 0))};
  put_u32(out, 4326);
  if (envelope) {
    put_f64(out, (*envelope)[0]);
    put_f64(out, (*envelope)[2]);
    put_f64(out, (*envelope)[1]);
    put_f64(out, (*envelope)[3]);
  }
  out.insert(out.end(), wkb.begin(), wkb.end());
  return out;
}

// The blob as an SQL literal: X'...'.
inline std::string sql_blob(const Blob& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (const auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + "'";
}

}  // namespace test_support
