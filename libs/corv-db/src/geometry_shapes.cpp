// The drawable shapes of a geometry cell: x and y only, Z and M stepped over.

#include <cmath>
#include <utility>

#include "corv/db/geometry.hpp"
#include "geometry_format.hpp"

namespace corv::db {

namespace {

using geom::BaseType;
using ShapeList = std::vector<Shape>;
using Part = std::vector<Point2>;

struct Tuples {
  Part points;
  std::size_t end = 0;
};

// The extent is checked before anything is reserved, so a damaged count can ask for
// at most one point per 16 bytes of the cell.
std::optional<Tuples> read_xy_tuples(Bytes bytes, std::size_t p, std::uint32_t count,
                                     bool little_endian, std::size_t tuple_size) {
  if (!geom::tuples_fit(bytes, p, count, tuple_size)) return std::nullopt;
  Tuples tuples;
  tuples.points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = p + i * tuple_size;
    tuples.points.push_back(
        {geom::read_f64(bytes, at, little_endian), geom::read_f64(bytes, at + 8, little_endian)});
  }
  tuples.end = p + static_cast<std::size_t>(count) * tuple_size;
  return tuples;
}

// `curved` is set when an arc is read: it is drawn as the straight segments between
// its points.
std::optional<std::size_t> read_wkb_shapes(Bytes bytes, std::size_t p, ShapeList& out, int depth,
                                           bool& curved);

// A count of 4 bytes at p, and the position after it.
std::optional<std::pair<std::uint32_t, std::size_t>> read_count(Bytes bytes, std::size_t p,
                                                                bool little_endian) {
  if (!geom::has_room(bytes, p, 4)) return std::nullopt;
  return std::pair{geom::read_u32(bytes, p, little_endian), p + 4};
}

std::optional<std::size_t> read_point(Bytes bytes, std::size_t body, bool little_endian,
                                      std::size_t tuple_size, ShapeList& out) {
  auto tuple = read_xy_tuples(bytes, body, 1, little_endian, tuple_size);
  if (!tuple) return std::nullopt;
  const Point2 point = tuple->points.front();
  // An empty point is stored as NaN coordinates: nothing to draw, yet readable.
  if (std::isfinite(point[0]) && std::isfinite(point[1])) {
    out.push_back(Shape{ShapeKind::Point, {{point}}});
  }
  return tuple->end;
}

std::optional<std::size_t> read_line(Bytes bytes, std::size_t body, bool little_endian,
                                     std::size_t tuple_size, ShapeList& out) {
  const auto count = read_count(bytes, body, little_endian);
  if (!count) return std::nullopt;
  auto tuples = read_xy_tuples(bytes, count->second, count->first, little_endian, tuple_size);
  if (!tuples) return std::nullopt;
  if (!tuples->points.empty()) out.push_back(Shape{ShapeKind::Line, {std::move(tuples->points)}});
  return tuples->end;
}

std::optional<std::size_t> read_polygon(Bytes bytes, std::size_t body, bool little_endian,
                                        std::size_t tuple_size, ShapeList& out) {
  const auto rings = read_count(bytes, body, little_endian);
  if (!rings) return std::nullopt;
  std::size_t p = rings->second;
  std::vector<Part> parts;
  for (std::uint32_t i = 0; i < rings->first; ++i) {
    const auto count = read_count(bytes, p, little_endian);
    if (!count) return std::nullopt;
    auto ring = read_xy_tuples(bytes, count->second, count->first, little_endian, tuple_size);
    if (!ring) return std::nullopt;
    if (!ring->points.empty()) parts.push_back(std::move(ring->points));
    p = ring->end;
  }
  if (!parts.empty()) out.push_back(Shape{ShapeKind::Polygon, std::move(parts)});
  return p;
}

// How the parts of a container's members become the parts of its one shape.
enum class Joining {
  Kept,       // MultiPoint, MultiLineString, MultiCurve: each part as it is
  PerMember,  // CurvePolygon: each ring, a curve of pieces, is one part
  Whole,      // CompoundCurve: all its pieces end to end are one part
};

// The members' shapes must all be of `member_kind`; their parts, joined as asked,
// become the parts of one shape of `kind`.
std::optional<std::size_t> read_joined_members(Bytes bytes, std::size_t body, bool little_endian,
                                               BaseType container, ShapeKind member_kind,
                                               Joining joining, ShapeKind kind, int depth,
                                               ShapeList& out, bool& curved) {
  const auto members = read_count(bytes, body, little_endian);
  if (!members) return std::nullopt;
  std::size_t p = members->second;
  std::vector<Part> parts;
  for (std::uint32_t i = 0; i < members->first; ++i) {
    if (!geom::member_fits(container, bytes, p)) return std::nullopt;
    ShapeList member;
    const auto end = read_wkb_shapes(bytes, p, member, depth + 1, curved);
    if (!end) return std::nullopt;
    Part joined;
    for (Shape& shape : member) {
      if (shape.kind != member_kind) return std::nullopt;
      for (Part& part : shape.parts) {
        if (joining == Joining::Kept) {
          parts.push_back(std::move(part));
        } else {
          joined.insert(joined.end(), part.begin(), part.end());
        }
      }
    }
    if (!joined.empty()) {
      if (joining == Joining::Whole && !parts.empty()) {
        parts.front().insert(parts.front().end(), joined.begin(), joined.end());
      } else {
        parts.push_back(std::move(joined));
      }
    }
    p = *end;
  }
  if (!parts.empty()) out.push_back(Shape{kind, std::move(parts)});
  return p;
}

// MultiPolygon and GeometryCollection: members append straight to the caller's list.
std::optional<std::size_t> read_flat_members(Bytes bytes, std::size_t body, bool little_endian,
                                             BaseType container, int depth, ShapeList& out,
                                             bool& curved) {
  const auto members = read_count(bytes, body, little_endian);
  if (!members) return std::nullopt;
  const bool polygons_only = container != BaseType::GeometryCollection;
  std::size_t p = members->second;
  for (std::uint32_t i = 0; i < members->first; ++i) {
    if (!geom::member_fits(container, bytes, p)) return std::nullopt;
    const std::size_t first_new = out.size();
    const auto end = read_wkb_shapes(bytes, p, out, depth + 1, curved);
    if (!end) return std::nullopt;
    if (polygons_only) {
      for (std::size_t s = first_new; s < out.size(); ++s) {
        if (out[s].kind != ShapeKind::Polygon) return std::nullopt;
      }
    }
    p = *end;
  }
  return p;
}

// Reads the geometry at p, appends its shapes and answers the position just past it.
// On failure `out` may hold a partial reading, which the caller discards.
std::optional<std::size_t> read_wkb_shapes(Bytes bytes, std::size_t p, ShapeList& out, int depth,
                                           bool& curved) {
  if (depth > geom::kMaxDepth || !geom::has_room(bytes, p, 5)) return std::nullopt;
  const std::uint8_t order = bytes[p];
  if (order > 1) return std::nullopt;
  const bool little = order == 1;
  const auto type = geom::shape_type(geom::read_u32(bytes, p + 1, little));
  if (!type) return std::nullopt;
  const std::size_t body = geom::body_start(p, type->has_srid);
  switch (type->base) {
    case BaseType::Point: return read_point(bytes, body, little, type->tuple_size, out);
    case BaseType::LineString: return read_line(bytes, body, little, type->tuple_size, out);
    case BaseType::Polygon: return read_polygon(bytes, body, little, type->tuple_size, out);
    case BaseType::MultiPoint:
      return read_joined_members(bytes, body, little, type->base, ShapeKind::Point, Joining::Kept,
                                 ShapeKind::Point, depth, out, curved);
    case BaseType::MultiLineString:
    case BaseType::MultiCurve:
      return read_joined_members(bytes, body, little, type->base, ShapeKind::Line, Joining::Kept,
                                 ShapeKind::Line, depth, out, curved);
    case BaseType::MultiPolygon:
    case BaseType::MultiSurface:
    case BaseType::GeometryCollection:
      return read_flat_members(bytes, body, little, type->base, depth, out, curved);
    case BaseType::CircularString:
      curved = true;
      return read_line(bytes, body, little, type->tuple_size, out);
    case BaseType::CompoundCurve:
      return read_joined_members(bytes, body, little, type->base, ShapeKind::Line, Joining::Whole,
                                 ShapeKind::Line, depth, out, curved);
    case BaseType::CurvePolygon:
      return read_joined_members(bytes, body, little, type->base, ShapeKind::Line,
                                 Joining::PerMember, ShapeKind::Polygon, depth, out, curved);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<Shape>> blob_shapes(Bytes bytes, bool* curved) {
  Bytes wkb = bytes;
  if (geom::is_geopackage_blob(bytes)) {
    const geom::BlobHeader header = geom::read_blob_header(bytes);
    // The shape reader looks at the empty bit before the envelope.
    if (header.empty) return std::vector<Shape>{};
    if (!header.size || bytes.size() < *header.size) return std::nullopt;
    wkb = bytes.subspan(*header.size);
  }
  std::vector<Shape> shapes;
  bool arcs = false;
  if (!read_wkb_shapes(wkb, 0, shapes, 0, arcs)) return std::nullopt;
  if (curved) *curved = arcs;
  return shapes;
}

}  // namespace corv::db
