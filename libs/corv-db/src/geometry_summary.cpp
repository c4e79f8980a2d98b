// The one-line summary of a BLOB cell. It runs for every blob cell shown, so it
// reads only counts and steps over coordinates by arithmetic.

#include <array>
#include <string>
#include <string_view>

#include "corv/db/geometry.hpp"
#include "geometry_format.hpp"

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

struct WkbSummary {
  std::string_view type_name;
  std::uint64_t vertices = 0;
  std::size_t end = 0;
};

// Unlike the shape reader, any byte order but 1 reads as big-endian here.
std::optional<WkbSummary> wkb_summary(Bytes bytes, std::size_t p, int depth) {
  if (depth > geom::kMaxDepth || !geom::has_room(bytes, p, 5)) return std::nullopt;
  const bool little = bytes[p] == 1;
  const auto type = geom::shape_type(geom::read_u32(bytes, p + 1, little));
  if (!type) return std::nullopt;
  WkbSummary summary{kTypeNames[static_cast<std::size_t>(type->base)], 0, 0};
  std::size_t q = geom::body_start(p, type->has_srid);

  // Steps over count tuples at q, adding them to the vertex count.
  const auto step_tuples = [&](std::uint32_t count) {
    if (!geom::tuples_fit(bytes, q, count, type->tuple_size)) return false;
    q += static_cast<std::size_t>(count) * type->tuple_size;
    summary.vertices += count;
    return true;
  };
  const auto read_count = [&]() -> std::optional<std::uint32_t> {
    if (!geom::has_room(bytes, q, 4)) return std::nullopt;
    const std::uint32_t count = geom::read_u32(bytes, q, little);
    q += 4;
    return count;
  };

  switch (type->base) {
    case BaseType::Point:
      if (!step_tuples(1)) return std::nullopt;
      break;
    case BaseType::LineString:
    case BaseType::CircularString: {
      const auto count = read_count();
      if (!count || !step_tuples(*count)) return std::nullopt;
      break;
    }
    case BaseType::Polygon: {
      const auto rings = read_count();
      if (!rings) return std::nullopt;
      for (std::uint32_t i = 0; i < *rings; ++i) {
        const auto count = read_count();
        if (!count || !step_tuples(*count)) return std::nullopt;
      }
      break;
    }
    // A curve polygon's rings are whole geometries of their own, as members are.
    case BaseType::MultiPoint:
    case BaseType::MultiLineString:
    case BaseType::MultiPolygon:
    case BaseType::GeometryCollection:
    case BaseType::CompoundCurve:
    case BaseType::CurvePolygon:
    case BaseType::MultiCurve:
    case BaseType::MultiSurface: {
      const auto members = read_count();
      if (!members) return std::nullopt;
      for (std::uint32_t i = 0; i < *members; ++i) {
        if (!geom::member_fits(type->base, bytes, q)) return std::nullopt;
        const auto member = wkb_summary(bytes, q, depth + 1);
        if (!member) return std::nullopt;
        summary.vertices += member->vertices;
        q = member->end;
      }
      break;
    }
  }
  summary.end = q;
  return summary;
}

}  // namespace

std::optional<std::string> describe_wkb(Bytes bytes) {
  const auto summary = wkb_summary(bytes, 0, 0);
  if (!summary) return std::nullopt;
  std::string text(summary->type_name);
  text += ", ";
  text += std::to_string(summary->vertices);
  text += summary->vertices == 1 ? " vertex" : " vertices";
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
