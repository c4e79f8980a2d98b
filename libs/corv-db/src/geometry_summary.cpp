// The one-line summary of a BLOB cell. It runs for every blob cell shown, so it
// reads only counts and steps over coordinates by arithmetic.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corv/db/geometry.hpp"
#include "geometry_format.hpp"
#include "wkb_walk.hpp"

namespace corv::db {

namespace {

using geom::BaseType;

constexpr std::array<std::string_view, 13> kTypeNames = {
    "",
    "Point",
    "LineString",
    "Polygon",
    "MultiPoint",
    "MultiLineString",
    "MultiPolygon",
    "GeometryCollection",
    "CircularString",
    "CompoundCurve",
    "CurvePolygon",
    "MultiCurve",
    "MultiSurface",
};

// Adds up the vertices and keeps the top geometry's name.
struct SummaryVisitor : geom::ShapeReading {
  // Any byte order but 1 reads as big-endian here, unlike in the other readers.
  static constexpr bool kStrictOrder = false;
  struct Frame {};

  void begin(const Type& type, std::optional<BaseType> container) {
    if (!container) type_name = kTypeNames[static_cast<std::size_t>(type.base)];
  }
  void point(const geom::TupleRun&) { ++vertices; }
  void line(const Type&, const geom::TupleRun& tuples) { vertices += tuples.count; }
  Frame rings_begin(std::uint32_t) { return {}; }
  void ring(Frame&, std::uint32_t, const geom::TupleRun& tuples) { vertices += tuples.count; }
  void rings_end(Frame&) {}
  Frame members_begin(const Type&, std::uint32_t) { return {}; }
  void member_begin(Frame&, std::uint32_t) {}
  bool member_end(Frame&) { return true; }
  void members_end(Frame&) {}

  std::string_view type_name;
  std::uint64_t vertices = 0;
};

}  // namespace

std::optional<std::string> describe_wkb(Bytes bytes) {
  SummaryVisitor summary;
  if (!geom::walk_wkb(bytes, 0, summary)) return std::nullopt;
  std::string text(summary.type_name);
  text += ", ";
  text += std::to_string(summary.vertices);
  text += summary.vertices == 1 ? " vertex" : " vertices";
  return text;
}

std::string geometry_summary(Bytes bytes) {
  const std::string len = std::to_string(bytes.size());
  if (geom::is_geopackage_blob(bytes)) {
    // Order matters: an invalid envelope and a short cell both win over the empty bit.
    const geom::BlobHeader header = geom::read_blob_header(bytes);
    if (!header.size) return len + " bytes, unreadable envelope";
    if (bytes.size() < *header.size) return len + " bytes, truncated";
    const std::string srs = std::to_string(header.srs_id);
    if (header.empty) return "empty geometry, srs " + srs;
    const auto description = describe_wkb(bytes.subspan(*header.size));
    if (!description) return len + " bytes, unreadable geometry";
    return *description + ", srs " + srs;
  }
  return describe_wkb(bytes).value_or(len + " bytes");
}

}  // namespace corv::db
