#pragma once

// Helpers for the geometry tests: blobs are written as hex text, and shapes are
// rendered to one comparable line.

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corv/db/geometry.hpp"

namespace corv::db::testing {

// Hex digits to bytes; spaces are ignored so that fields can be set apart.
inline std::vector<std::uint8_t> unhex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : hex) {
    if (c == ' ') continue;
    const int digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

inline std::string cat(std::initializer_list<std::string_view> fragments) {
  std::string out;
  for (const auto fragment : fragments) out += fragment;
  return out;
}

inline std::string repeat(std::string_view fragment, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += fragment;
  return out;
}

// "unreadable", "empty", or the shapes as "kind((x y, x y)(x y))" separated by spaces.
inline std::string render(const std::optional<std::vector<Shape>>& shapes) {
  if (!shapes) return "unreadable";
  if (shapes->empty()) return "empty";
  std::string out;
  for (const Shape& shape : *shapes) {
    if (!out.empty()) out += ' ';
    out += shape.kind == ShapeKind::Point  ? "point"
           : shape.kind == ShapeKind::Line ? "line"
                                           : "polygon";
    out += '(';
    for (const auto& part : shape.parts) {
      out += '(';
      for (std::size_t i = 0; i < part.size(); ++i) {
        if (i > 0) out += ", ";
        for (std::size_t d = 0; d < 2; ++d) {
          char buffer[32];
          const auto r = std::to_chars(buffer, buffer + sizeof buffer, part[i][d]);
          if (d > 0) out += ' ';
          out.append(buffer, r.ptr);
        }
      }
      out += ')';
    }
    out += ')';
  }
  return out;
}

// Little-endian WKB fragments.
namespace wkb {
inline constexpr std::string_view LE = "01";
inline constexpr std::string_view BE = "00";
inline constexpr std::string_view POINT = "01000000";
inline constexpr std::string_view LINESTRING = "02000000";
inline constexpr std::string_view POLYGON = "03000000";
inline constexpr std::string_view MULTIPOINT = "04000000";
inline constexpr std::string_view MULTILINESTRING = "05000000";
inline constexpr std::string_view MULTIPOLYGON = "06000000";
inline constexpr std::string_view COLLECTION = "07000000";
inline constexpr std::string_view N0 = "00000000";
inline constexpr std::string_view N1 = "01000000";
inline constexpr std::string_view N2 = "02000000";
inline constexpr std::string_view N3 = "03000000";
inline constexpr std::string_view N4 = "04000000";
inline constexpr std::string_view N5 = "05000000";
inline constexpr std::string_view N4E9 = "00286BEE";  // 4,000,000,000
inline constexpr std::string_view D0 = "0000000000000000";
inline constexpr std::string_view D1 = "000000000000F03F";
inline constexpr std::string_view D2 = "0000000000000040";
inline constexpr std::string_view D3 = "0000000000000840";
inline constexpr std::string_view D4 = "0000000000001040";
inline constexpr std::string_view D5 = "0000000000001440";
inline constexpr std::string_view D6 = "0000000000001840";
inline constexpr std::string_view D9 = "0000000000002240";
inline constexpr std::string_view D1_5 = "000000000000F83F";
inline constexpr std::string_view DM2 = "00000000000000C0";  // -2
inline constexpr std::string_view NAN_ = "000000000000F87F";
inline constexpr std::string_view INF = "000000000000F07F";
inline constexpr std::string_view NINF = "000000000000F0FF";

inline std::string point(std::string_view x, std::string_view y) { return cat({LE, POINT, x, y}); }
// The closed unit square, and the square from 5 5 to 6 6, as rings with their count.
inline std::string unit_square_ring() { return cat({N4, D0, D0, D1, D0, D1, D1, D0, D0}); }
inline std::string far_square_ring() { return cat({N4, D5, D5, D6, D5, D6, D6, D5, D5}); }
// A header of a GeoPackage blob: magic, version 0, flags, srs_id 4326 little-endian.
inline std::string gp(std::string_view flags) { return cat({"4750", "00", flags, "E6100000"}); }
}  // namespace wkb

}  // namespace corv::db::testing
