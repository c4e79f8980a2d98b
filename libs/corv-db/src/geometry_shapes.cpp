// The drawable shapes of a geometry cell: x and y only, Z and M stepped over.

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "corv/db/geometry.hpp"
#include "geometry_format.hpp"
#include "wkb_walk.hpp"

namespace corv::db {

namespace {

using geom::BaseType;
using ShapeList = std::vector<Shape>;
using Part = std::vector<Point2>;

// The x and y of each tuple. The extent was checked before anything is reserved, so a
// damaged count can ask for at most one point per 16 bytes of the cell.
Part xy_points(const geom::TupleRun& tuples) {
  // Held in locals, which the pushes below cannot change, so they stay in registers.
  const Bytes bytes = tuples.bytes;
  const bool little = tuples.little_endian;
  const std::size_t size = tuples.tuple_size;
  const std::uint32_t count = tuples.count;
  Part points;
  points.reserve(count);
  for (std::size_t at = tuples.at, i = 0; i < count; ++i, at += size) {
    points.push_back({geom::read_f64(bytes, at, little), geom::read_f64(bytes, at + 8, little)});
  }
  return points;
}

// How the parts of a container's members become the parts of its one shape.
enum class Joining {
  Kept,       // MultiPoint, MultiLineString, MultiCurve: each part as it is
  PerMember,  // CurvePolygon: each ring, a curve of pieces, is one part
  Whole,      // CompoundCurve: all its pieces end to end are one part
  Flat,       // MultiPolygon, MultiSurface, GeometryCollection: members' shapes as they are
};

// Appends the shapes of the walk to the list in hand; a container's members are read
// into a list of their own unless they go straight into the container's list.
class ShapesVisitor : public geom::ShapeReading {
 public:
  static constexpr bool kStrictOrder = true;
  struct Rings {
    std::vector<Part> parts;
  };
  struct Members {
    Joining joining = Joining::Kept;
    ShapeKind member_kind = ShapeKind::Point;  // what every member's shapes must be
    ShapeKind kind = ShapeKind::Point;         // the one shape the members make
    bool polygons_only = false;                // for Flat
    ShapeList* parent = nullptr;
    ShapeList member;
    std::size_t first_new = 0;
    std::vector<Part> parts;
  };

  explicit ShapesVisitor(ShapeList& out) : out_(&out) {}

  // Set when an arc is read: it is drawn as the straight segments between its points.
  bool curved = false;

  void begin(const Type&, std::optional<BaseType>) {}
  void point(const geom::TupleRun& tuple) {
    const Point2 point{tuple.coordinate(0, 0), tuple.coordinate(0, 1)};
    // An empty point is stored as NaN coordinates: nothing to draw, yet readable.
    if (std::isfinite(point[0]) && std::isfinite(point[1])) {
      out_->push_back(Shape{ShapeKind::Point, {{point}}});
    }
  }
  void line(const Type& type, const geom::TupleRun& tuples) {
    if (type.base == BaseType::CircularString) curved = true;
    if (tuples.count > 0) out_->push_back(Shape{ShapeKind::Line, {xy_points(tuples)}});
  }
  Rings rings_begin(std::uint32_t) { return {}; }
  void ring(Rings& rings, std::uint32_t, const geom::TupleRun& tuples) {
    if (tuples.count > 0) rings.parts.push_back(xy_points(tuples));
  }
  void rings_end(Rings& rings) {
    if (!rings.parts.empty()) out_->push_back(Shape{ShapeKind::Polygon, std::move(rings.parts)});
  }

  Members members_begin(const Type& type, std::uint32_t) {
    Members members;
    members.parent = out_;
    switch (type.base) {
      case BaseType::MultiPoint: break;
      case BaseType::MultiLineString:
      case BaseType::MultiCurve: members.member_kind = members.kind = ShapeKind::Line; break;
      case BaseType::CompoundCurve:
        members.joining = Joining::Whole;
        members.member_kind = members.kind = ShapeKind::Line;
        break;
      case BaseType::CurvePolygon:
        members.joining = Joining::PerMember;
        members.member_kind = ShapeKind::Line;
        members.kind = ShapeKind::Polygon;
        break;
      default:
        members.joining = Joining::Flat;
        members.polygons_only = type.base != BaseType::GeometryCollection;
        break;
    }
    return members;
  }
  void member_begin(Members& members, std::uint32_t) {
    if (members.joining == Joining::Flat) {
      members.first_new = out_->size();
      return;
    }
    members.member.clear();
    out_ = &members.member;
  }
  bool member_end(Members& members) {
    out_ = members.parent;
    if (members.joining == Joining::Flat) {
      if (!members.polygons_only) return true;
      for (std::size_t s = members.first_new; s < out_->size(); ++s) {
        if ((*out_)[s].kind != ShapeKind::Polygon) return false;
      }
      return true;
    }
    Part joined;
    for (Shape& shape : members.member) {
      if (shape.kind != members.member_kind) return false;
      for (Part& part : shape.parts) {
        if (members.joining == Joining::Kept) {
          members.parts.push_back(std::move(part));
        } else {
          joined.insert(joined.end(), part.begin(), part.end());
        }
      }
    }
    if (!joined.empty()) {
      if (members.joining == Joining::Whole && !members.parts.empty()) {
        members.parts.front().insert(members.parts.front().end(), joined.begin(), joined.end());
      } else {
        members.parts.push_back(std::move(joined));
      }
    }
    return true;
  }
  void members_end(Members& members) {
    if (members.joining != Joining::Flat && !members.parts.empty()) {
      out_->push_back(Shape{members.kind, std::move(members.parts)});
    }
  }

 private:
  ShapeList* out_;
};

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
  // On failure the list may hold a partial reading, thrown away here.
  std::vector<Shape> shapes;
  ShapesVisitor reader(shapes);
  if (!geom::walk_wkb(wkb, 0, reader)) return std::nullopt;
  if (curved) *curved = reader.curved;
  return shapes;
}

}  // namespace corv::db
