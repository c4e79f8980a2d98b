// Feeds arbitrary bytes to the geometry cell decoders. Nothing may crash, and the
// answers must agree: readable shapes are well formed, never hold more points than
// the cell has room for, and a plain WKB cell that gives shapes has a description
// counting at least as many vertices. A box for the spatial index comes only from a
// readable geometry and is finite and ordered.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "corv/db/geometry.hpp"
#include "corv/db/spatial_functions.hpp"

namespace {

using corv::db::Bytes;
using corv::db::Shape;
using corv::db::ShapeKind;

std::size_t checked_point_count(const std::vector<Shape>& shapes) {
  std::size_t points = 0;
  for (const Shape& shape : shapes) {
    if (shape.parts.empty()) std::abort();
    for (const auto& part : shape.parts) {
      if (part.empty()) std::abort();
      if (shape.kind == ShapeKind::Point) {
        if (part.size() != 1 || !std::isfinite(part[0][0]) || !std::isfinite(part[0][1])) {
          std::abort();
        }
      }
      points += part.size();
    }
  }
  return points;
}

// The n of "{type}, {n} vertices".
std::uint64_t described_vertices(const std::string& description) {
  const auto comma = description.find(", ");
  if (comma == std::string::npos) std::abort();
  std::uint64_t n = 0;
  const char* begin = description.data() + comma + 2;
  const auto result = std::from_chars(begin, description.data() + description.size(), n);
  if (result.ec != std::errc()) std::abort();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, size);
  const bool geopackage = size >= 8 && data[0] == 'G' && data[1] == 'P';

  const auto shapes = corv::db::blob_shapes(bytes);
  if (shapes) {
    const std::size_t points = checked_point_count(*shapes);
    if (points > size / 16) std::abort();
    if (!geopackage) {
      const auto description = corv::db::describe_wkb(bytes);
      if (!description || described_vertices(*description) < points) std::abort();
    }
  }

  if (corv::db::geometry_summary(bytes).empty()) std::abort();

  const auto envelope = corv::db::geometry_envelope(bytes);
  if (const auto* box = std::get_if<corv::db::Box>(&envelope)) {
    const auto [min_x, min_y, max_x, max_y] = *box;
    if (!shapes || !std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) ||
        !std::isfinite(max_y) || min_x > max_x || min_y > max_y) {
      std::abort();
    }
  }

  const auto wkt = corv::db::geometry_wkt(bytes);
  if (wkt && wkt->empty()) std::abort();
  return 0;
}
