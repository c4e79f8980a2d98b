// Geometry cells as Well-Known Text, written into one growing buffer.

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "corv/db/geometry.hpp"
#include "geometry_format.hpp"

namespace corv::db {

namespace {

using geom::BaseType;

constexpr std::array<std::string_view, 13> kKeywords = {
    "",
    "POINT",
    "LINESTRING",
    "POLYGON",
    "MULTIPOINT",
    "MULTILINESTRING",
    "MULTIPOLYGON",
    "GEOMETRYCOLLECTION",
    "CIRCULARSTRING",
    "COMPOUNDCURVE",
    "CURVEPOLYGON",
    "MULTICURVE",
    "MULTISURFACE",
};

// Which members are written with their keyword. In the curved containers the plain
// straight kind goes bare and every other kind names itself, as ISO WKT has it:
// "COMPOUNDCURVE ((0 0, 1 0), CIRCULARSTRING (1 0, 2 1, 3 0))".
enum class Keyword { Written, Omitted, OmittedForLineString, OmittedForPolygon };

bool writes_keyword(Keyword rule, BaseType base) {
  switch (rule) {
    case Keyword::Written: return true;
    case Keyword::Omitted: return false;
    case Keyword::OmittedForLineString: return base != BaseType::LineString;
    case Keyword::OmittedForPolygon: return base != BaseType::Polygon;
  }
  return true;
}

// The rule for the members of a container.
Keyword member_keyword(BaseType container) {
  switch (container) {
    case BaseType::GeometryCollection: return Keyword::Written;
    case BaseType::CompoundCurve:
    case BaseType::CurvePolygon:
    case BaseType::MultiCurve: return Keyword::OmittedForLineString;
    case BaseType::MultiSurface: return Keyword::OmittedForPolygon;
    default: return Keyword::Omitted;  // member types are not checked against the collection's
  }
}

struct TupleLayout {
  bool little_endian = true;
  std::size_t dimensions = 2;
  std::size_t size() const { return dimensions * 8; }
};

// The shortest digits that read back as the same double, laid out positionally:
// whole values without a point and no exponent at any magnitude.
void append_number(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (std::signbit(value)) out += '-';
  // "d.ddde±x" holds the shortest round-trip digits; fixed notation would not, since
  // it picks the exact value's digits for large numbers (1e23 as 99999999999999991611392).
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                    std::chars_format::scientific);
  const std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t e = sci.find('e');
  std::array<char, 20> digits{};
  std::size_t count = 0;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  int exponent = 0;
  const char* exponent_begin = sci.data() + e + 1;
  if (*exponent_begin == '+') ++exponent_begin;
  std::from_chars(exponent_begin, sci.data() + sci.size(), exponent);

  const std::string_view all(digits.data(), count);
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += all;
  } else if (static_cast<std::size_t>(point) >= count) {
    out += all;
    out.append(static_cast<std::size_t>(point) - count, '0');
  } else {
    out += all.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += all.substr(static_cast<std::size_t>(point));
  }
}

void append_tuple(std::string& out, Bytes bytes, std::size_t p, TupleLayout layout) {
  for (std::size_t d = 0; d < layout.dimensions; ++d) {
    if (d > 0) out += ' ';
    append_number(out, geom::read_f64(bytes, p + d * 8, layout.little_endian));
  }
}

// Writes "(" and count tuples ")" after checking that they all lie within the bytes.
std::optional<std::size_t> write_wkt_coordinates(Bytes bytes, std::size_t p, std::uint32_t count,
                                                 TupleLayout layout, std::string& out) {
  if (!geom::tuples_fit(bytes, p, count, layout.size())) return std::nullopt;
  out += '(';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    append_tuple(out, bytes, p + i * layout.size(), layout);
  }
  out += ')';
  return p + static_cast<std::size_t>(count) * layout.size();
}

std::optional<std::uint32_t> read_count(Bytes bytes, std::size_t p, bool little_endian) {
  if (!geom::has_room(bytes, p, 4)) return std::nullopt;
  return geom::read_u32(bytes, p, little_endian);
}

// Writes the geometry at p and answers the position just past it. On failure `out`
// may hold a partial writing, which the caller throws away.
std::optional<std::size_t> write_wkt(Bytes bytes, std::size_t p, std::string& out, Keyword keyword,
                                     int depth) {
  if (depth > geom::kMaxDepth || !geom::has_room(bytes, p, 5)) return std::nullopt;
  const std::uint8_t order = bytes[p];
  if (order > 1) return std::nullopt;
  const bool little = order == 1;
  const auto type = geom::wkt_type(geom::read_u32(bytes, p + 1, little));
  if (!type) return std::nullopt;
  const TupleLayout layout{little, 2u + (type->z ? 1u : 0u) + (type->m ? 1u : 0u)};
  std::size_t q = geom::body_start(p, type->has_srid);

  if (writes_keyword(keyword, type->base)) {
    out += kKeywords[static_cast<std::size_t>(type->base)];
    out += type->z ? (type->m ? " ZM " : " Z ") : (type->m ? " M " : " ");
  }

  switch (type->base) {
    case BaseType::Point: {
      if (!geom::tuples_fit(bytes, q, 1, layout.size())) return std::nullopt;
      // Only x marks an empty point; a NaN y beside a number x is written as NaN.
      if (std::isnan(geom::read_f64(bytes, q, little))) {
        out += "EMPTY";
        return q + layout.size();
      }
      return write_wkt_coordinates(bytes, q, 1, layout, out);
    }
    case BaseType::LineString:
    case BaseType::CircularString: {
      const auto count = read_count(bytes, q, little);
      if (!count) return std::nullopt;
      if (*count == 0) {
        out += "EMPTY";
        return q + 4;
      }
      return write_wkt_coordinates(bytes, q + 4, *count, layout, out);
    }
    case BaseType::Polygon: {
      const auto rings = read_count(bytes, q, little);
      if (!rings) return std::nullopt;
      q += 4;
      if (*rings == 0) {
        out += "EMPTY";
        return q;
      }
      out += '(';
      for (std::uint32_t i = 0; i < *rings; ++i) {
        if (i > 0) out += ", ";
        const auto count = read_count(bytes, q, little);
        if (!count) return std::nullopt;
        const auto end = write_wkt_coordinates(bytes, q + 4, *count, layout, out);
        if (!end) return std::nullopt;
        q = *end;
      }
      out += ')';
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
      if (*members == 0) {
        out += "EMPTY";
        return q;
      }
      // A curve polygon's rings are whole geometries, written like members.
      const Keyword members_keyword = member_keyword(type->base);
      out += '(';
      for (std::uint32_t i = 0; i < *members; ++i) {
        if (i > 0) out += ", ";
        if (!geom::member_fits(type->base, bytes, q)) return std::nullopt;
        const auto end = write_wkt(bytes, q, out, members_keyword, depth + 1);
        if (!end) return std::nullopt;
        q = *end;
      }
      out += ')';
      return q;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> geometry_wkt(Bytes bytes) {
  Bytes wkb = bytes;
  if (geom::is_geopackage_blob(bytes)) {
    // The empty bit is not examined: an empty geometry is written from the WKB that follows.
    const geom::BlobHeader header = geom::read_blob_header(bytes);
    if (!header.size || bytes.size() < *header.size) return std::nullopt;
    wkb = bytes.subspan(*header.size);
  }
  std::string text;
  if (!write_wkt(wkb, 0, text, Keyword::Written, 0)) return std::nullopt;
  return text;
}

}  // namespace corv::db
