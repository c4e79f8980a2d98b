#pragma once

// The byte layout shared by the geometry readers: bounds checks, byte-order aware
// reads, the GeoPackage blob header and the two readings of a WKB type code.
// Every reader works on positions into one span and never copies the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "corv/db/geometry.hpp"

namespace corv::db::geom {

// The top geometry is depth 0; its members lie at most this many levels below it.
inline constexpr int kMaxDepth = 32;

enum class BaseType : std::uint8_t {
  Point = 1,
  LineString = 2,
  Polygon = 3,
  MultiPoint = 4,
  MultiLineString = 5,
  MultiPolygon = 6,
  GeometryCollection = 7,
  // The curved kinds: arcs through three points each, and the containers that
  // hold them beside straight pieces.
  CircularString = 8,
  CompoundCurve = 9,
  CurvePolygon = 10,
  MultiCurve = 11,
  MultiSurface = 12,
};

// True when n bytes start at p. Written as a subtraction so that a count taken
// from the bytes can never overflow the check.
inline bool has_room(Bytes bytes, std::size_t p, std::size_t n) {
  return p <= bytes.size() && bytes.size() - p >= n;
}

// True when count tuples of tuple_size bytes start at p; tuple_size is never 0.
inline bool tuples_fit(Bytes bytes, std::size_t p, std::uint64_t count, std::size_t tuple_size) {
  return p <= bytes.size() && count <= (bytes.size() - p) / tuple_size;
}

// Reads at p, which the caller has checked with has_room.
std::uint32_t read_u32(Bytes bytes, std::size_t p, bool little_endian);
double read_f64(Bytes bytes, std::size_t p, bool little_endian);

// A cell of at least 8 bytes beginning "GP".
bool is_geopackage_blob(Bytes bytes);

// The parts of a GeoPackage blob header that the readers use.
struct BlobHeader {
  std::uint8_t flags = 0;
  unsigned envelope_code = 0;  // 5 to 7 are invalid
  bool empty = false;
  std::int32_t srs_id = 0;
  // The header's size, none for an invalid envelope code.
  std::optional<std::size_t> size;
};

// Reads the header of a cell for which is_geopackage_blob holds.
BlobHeader read_blob_header(Bytes bytes);

// A type code as the shape reader and the summary read it: ISO thousands and the
// EWKB bits each add their dimensions, even when they name the same one twice.
struct ShapeType {
  BaseType base = BaseType::Point;
  std::size_t tuple_size = 16;  // bytes per coordinate tuple
  bool has_srid = false;
};
std::optional<ShapeType> shape_type(std::uint32_t code);

// A type code as the WKT writer reads it: z and m are each present or not.
struct WktType {
  BaseType base = BaseType::Point;
  bool z = false;
  bool m = false;
  bool has_srid = false;
  std::size_t tuple_size = 16;  // 8 bytes for x, y and each of z and m present
};
std::optional<WktType> wkt_type(std::uint32_t code);

// False when the member at p is a curved kind inside a MultiPoint, MultiLineString or
// MultiPolygon. Those hold straight members only: an arc read as the straight line
// through its points would be drawn and written as another shape, so such a geometry
// is unreadable in every reader. A member too short to name its kind passes here and
// fails where it is read.
bool member_fits(BaseType container, Bytes bytes, std::size_t p);

// Where the body of a geometry whose header starts at p begins.
inline std::size_t body_start(std::size_t p, bool has_srid) { return p + (has_srid ? 9 : 5); }

}  // namespace corv::db::geom
