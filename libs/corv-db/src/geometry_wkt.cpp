// Geometry cells as Well-Known Text, written into one growing buffer.

#include <array>
#include <charconv>
#include <cmath>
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

// Writes the walk into one growing buffer. Members and rings are written after a
// ", " from their second on, a container's between brackets.
class WktVisitor : public geom::WktReading {
 public:
  static constexpr bool kStrictOrder = true;
  struct Frame {
    std::uint32_t count = 0;
  };

  explicit WktVisitor(std::string& out) : out_(out) {}

  void begin(const Type& type, std::optional<BaseType> container) {
    const Keyword keyword = container ? member_keyword(*container) : Keyword::Written;
    if (!writes_keyword(keyword, type.base)) return;
    out_ += kKeywords[static_cast<std::size_t>(type.base)];
    out_ += type.z ? (type.m ? " ZM " : " Z ") : (type.m ? " M " : " ");
  }
  void point(const geom::TupleRun& tuple) {
    // Only x marks an empty point; a NaN y beside a number x is written as NaN.
    if (std::isnan(tuple.coordinate(0, 0))) {
      out_ += "EMPTY";
      return;
    }
    write_coordinates(tuple);
  }
  void line(const Type&, const geom::TupleRun& tuples) {
    if (tuples.count == 0) {
      out_ += "EMPTY";
      return;
    }
    write_coordinates(tuples);
  }
  Frame rings_begin(std::uint32_t count) { return open(count); }
  void ring(Frame&, std::uint32_t i, const geom::TupleRun& tuples) {
    if (i > 0) out_ += ", ";
    write_coordinates(tuples);
  }
  void rings_end(Frame& frame) { close(frame); }
  Frame members_begin(const Type&, std::uint32_t count) { return open(count); }
  void member_begin(Frame&, std::uint32_t i) {
    if (i > 0) out_ += ", ";
  }
  bool member_end(Frame&) { return true; }
  void members_end(Frame& frame) { close(frame); }

 private:
  Frame open(std::uint32_t count) {
    out_ += count == 0 ? "EMPTY" : "(";
    return Frame{count};
  }
  void close(const Frame& frame) {
    if (frame.count > 0) out_ += ')';
  }
  // "(" and the tuples ")".
  void write_coordinates(const geom::TupleRun& tuples) {
    const std::size_t dimensions = tuples.tuple_size / 8;
    out_ += '(';
    for (std::size_t i = 0; i < tuples.count; ++i) {
      if (i > 0) out_ += ", ";
      for (std::size_t d = 0; d < dimensions; ++d) {
        if (d > 0) out_ += ' ';
        append_number(out_, tuples.coordinate(i, d));
      }
    }
    out_ += ')';
  }

  std::string& out_;
};

}  // namespace

std::optional<std::string> geometry_wkt(Bytes bytes) {
  Bytes wkb = bytes;
  if (geom::is_geopackage_blob(bytes)) {
    // The empty bit is not examined: an empty geometry is written from the WKB that follows.
    const geom::BlobHeader header = geom::read_blob_header(bytes);
    if (!header.size || bytes.size() < *header.size) return std::nullopt;
    wkb = bytes.subspan(*header.size);
  }
  // On failure the text may hold a partial writing, thrown away here.
  std::string text;
  WktVisitor writer(text);
  if (!geom::walk_wkb(wkb, 0, writer)) return std::nullopt;
  return text;
}

}  // namespace corv::db
