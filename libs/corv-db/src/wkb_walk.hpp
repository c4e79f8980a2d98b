#pragma once

// The one walk over a WKB geometry that the summary, the WKT writer and the shape
// reader share. The nesting bound, the byte order, the type code, every count and the
// extent of every run of coordinates are checked here, in one order; a visitor says
// what its reader makes of the pieces. The walk is a template so that each reader's
// visitor is inlined into it: the shape reader runs for every feature of a layer.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "geometry_format.hpp"

namespace corv::db::geom {

// A run of coordinate tuples whose every byte lies within the cell.
struct TupleRun {
  Bytes bytes;
  std::size_t at = 0;
  std::uint32_t count = 0;
  bool little_endian = true;
  std::size_t tuple_size = 16;

  std::size_t end() const { return at + static_cast<std::size_t>(count) * tuple_size; }
  // Coordinate d (0 for x) of tuple i.
  double coordinate(std::size_t i, std::size_t d) const {
    return read_f64(bytes, at + i * tuple_size + d * 8, little_endian);
  }
};

// A 4-byte count at p.
inline std::optional<std::uint32_t> read_count(Bytes bytes, std::size_t p, bool little_endian) {
  if (!has_room(bytes, p, 4)) return std::nullopt;
  return read_u32(bytes, p, little_endian);
}

// The two readings of a type code (geometry_format.hpp); a visitor takes one by
// deriving from it.
struct ShapeReading {
  using Type = ShapeType;
  static std::optional<Type> read_type(std::uint32_t code) { return shape_type(code); }
};
struct WktReading {
  using Type = WktType;
  static std::optional<Type> read_type(std::uint32_t code) { return wkt_type(code); }
};

// What a visitor V of walk_wkb provides:
//   Type and read_type, from ShapeReading or WktReading
//   static constexpr bool kStrictOrder;  true: a byte order other than 0 or 1 is refused;
//                                        false: any order but 1 reads as big-endian
//   void begin(const Type&, std::optional<BaseType> container);  // none at the top
//   void point(const TupleRun&);               // one tuple
//   void line(const Type&, const TupleRun&);   // LineString, CircularString
//   Rings rings_begin(std::uint32_t count);  void ring(Rings&, std::uint32_t i, const TupleRun&);
//   void rings_end(Rings&);
//   Members members_begin(const Type&, std::uint32_t count);
//   void member_begin(Members&, std::uint32_t i);  bool member_end(Members&);  // false refuses
//   void members_end(Members&);
// A curve polygon's rings are whole geometries, walked as members are. On failure the
// visitor may hold a partial reading, which its caller throws away.

// Walks the geometry at p and answers the position just past it.
template <class Visitor>
std::optional<std::size_t> walk_wkb(Bytes bytes, std::size_t p, Visitor& visitor, int depth = 0,
                                    std::optional<BaseType> container = std::nullopt) {
  if (depth > kMaxDepth || !has_room(bytes, p, 5)) return std::nullopt;
  const std::uint8_t order = bytes[p];
  if constexpr (Visitor::kStrictOrder) {
    if (order > 1) return std::nullopt;
  }
  const bool little = order == 1;
  const auto type = Visitor::read_type(read_u32(bytes, p + 1, little));
  if (!type) return std::nullopt;
  const std::size_t tuple_size = type->tuple_size;
  std::size_t q = body_start(p, type->has_srid);
  visitor.begin(*type, container);

  // The run of count tuples at q, once they are known to fit.
  const auto run = [&](std::uint32_t count) -> std::optional<TupleRun> {
    if (!tuples_fit(bytes, q, count, tuple_size)) return std::nullopt;
    return TupleRun{bytes, q, count, little, tuple_size};
  };

  switch (type->base) {
    case BaseType::Point: {
      const auto tuple = run(1);
      if (!tuple) return std::nullopt;
      visitor.point(*tuple);
      return tuple->end();
    }
    case BaseType::LineString:
    case BaseType::CircularString: {
      const auto count = read_count(bytes, q, little);
      if (!count) return std::nullopt;
      q += 4;
      const auto tuples = run(*count);
      if (!tuples) return std::nullopt;
      visitor.line(*type, *tuples);
      return tuples->end();
    }
    case BaseType::Polygon: {
      const auto rings = read_count(bytes, q, little);
      if (!rings) return std::nullopt;
      q += 4;
      auto frame = visitor.rings_begin(*rings);
      for (std::uint32_t i = 0; i < *rings; ++i) {
        const auto count = read_count(bytes, q, little);
        if (!count) return std::nullopt;
        q += 4;
        const auto ring = run(*count);
        if (!ring) return std::nullopt;
        visitor.ring(frame, i, *ring);
        q = ring->end();
      }
      visitor.rings_end(frame);
      return q;
    }
    case BaseType::MultiPoint:
    case BaseType::MultiLineString:
    case BaseType::MultiPolygon:
    case BaseType::GeometryCollection:
    case BaseType::CompoundCurve:
    case BaseType::CurvePolygon:
    case BaseType::MultiCurve:
    case BaseType::MultiSurface: {
      const auto members = read_count(bytes, q, little);
      if (!members) return std::nullopt;
      q += 4;
      auto frame = visitor.members_begin(*type, *members);
      for (std::uint32_t i = 0; i < *members; ++i) {
        if (!member_fits(type->base, bytes, q)) return std::nullopt;
        visitor.member_begin(frame, i);
        const auto end = walk_wkb(bytes, q, visitor, depth + 1, type->base);
        if (!end || !visitor.member_end(frame)) return std::nullopt;
        q = *end;
      }
      visitor.members_end(frame);
      return q;
    }
  }
  return std::nullopt;
}

}  // namespace corv::db::geom
