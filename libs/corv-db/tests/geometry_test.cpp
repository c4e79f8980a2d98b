/*
 * Tests the corv::db geometry reader through its four entry points: blob_shapes (point runs, shown
 * by render), geometry_summary (always some text), geometry_wkt (WKT or nullopt) and describe_wkb
 * (bare WKB only). Each case builds its cell as hex from the support header's named fragments with
 * cat, repeat and point, and unhex turns it into bytes, so a row reads as the byte layout it
 * tests. The tests are tables of named rows run in loops, with each row's name streamed or traced
 * into any failure message. The local helpers add raw 32-bit and double fields, nested collections
 * and zero padding.
 */
#include "corv/db/geometry.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry_test_support.hpp"

namespace corv::db {
namespace {

using namespace testing::wkb;
using testing::cat;
using testing::render;
using testing::repeat;
using testing::unhex;

// NaN and infinity are inputs to the number tests; a NaN x turns a point into POINT EMPTY, so
// those tests treat NaN on its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Writes v as four bytes, least significant first, each as two upper-case hex digits, matching the
// little-endian fragments the cases join. For example, 1001 is 0x000003E9, which gives "E9030000".
std::string u32le(std::uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 4; ++i) {
    // Shifting by 8 * i picks byte i, so i = 0 writes the lowest byte first.
    const unsigned byte = (v >> (8 * i)) & 0xFFu;
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xFu];
  }
  return out;
}

// Reinterprets the double's bits and writes the low 32-bit word, then the high one, each
// little-endian, giving the eight bytes of a little-endian IEEE double. This lets a test place any
// value in a cell, including signed NaN, subnormals and the largest double.
std::string f64le(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return u32le(static_cast<std::uint32_t>(bits)) + u32le(static_cast<std::uint32_t>(bits >> 32));
}

// `levels` GeometryCollections, each holding the next, around the point (1 2).
std::string nested_collections(std::size_t levels) {
  // Each level adds a 9-byte collection header (byte order 1, type 4, count 4) with a count of
  // one, followed by a 21-byte point at the bottom. So 33 levels make 33 * 9 + 21 = 318 bytes, the
  // size the summary test expects.
  return repeat(cat({LE, COLLECTION, N1}), levels) + point(D1, D2);
}

// There are two hex digits per byte, so zeros(32) is 32 zero bytes written as 64 characters.
std::string zeros(std::size_t bytes) { return std::string(bytes * 2, '0'); }

// A cell padded with zero bytes to `size` bytes.
std::string padded(const std::string& hex, std::size_t size) {
  // hex.size() / 2 is the number of bytes already present. size must be at least that, because the
  // subtraction is unsigned.
  return hex + zeros(size - hex.size() / 2);
}

// Geometries that claim far more than the cell holds, each in 100 bytes.
std::vector<std::pair<const char*, std::string>> huge_count_cells() {
  // Each cell is padded to exactly 100 bytes, so every claimed count is far beyond what the cell
  // could hold. The rows cover each collection kind and a polygon ring, and the 2^32-1 row uses
  // the largest 32-bit count with four doubles per point.
  return {
      {"line string of 4e9 points", padded(cat({LE, LINESTRING, N4E9}), 100)},
      {"line string of 2^32-1 ZM points", padded(cat({LE, "BA0B00C0", "FFFFFFFF"}), 100)},
      {"polygon of 4e9 rings", padded(cat({LE, POLYGON, N4E9, unit_square_ring()}), 100)},
      {"polygon ring of 4e9 points", padded(cat({LE, POLYGON, N1, N4E9}), 100)},
      {"multipoint of 4e9 members", padded(cat({LE, MULTIPOINT, N4E9, point(D1, D2)}), 100)},
      {"multilinestring of 4e9 members", padded(cat({LE, MULTILINESTRING, N4E9}), 100)},
      {"multipolygon of 4e9 members", padded(cat({LE, MULTIPOLYGON, N4E9}), 100)},
      {"collection of 4e9 members", padded(cat({LE, COLLECTION, N4E9, point(D1, D2)}), 100)},
  };
}

// One table row: the cell as hex and the text expected from render or geometry_summary. The name
// is streamed into the failure output.
struct Case {
  const char* name;
  std::string hex;
  std::string expected;
};

// ---------------------------------------------------------------------------------
// Shapes

TEST(BlobShapes, ReadsGeometryCells) {
  // The support header's ring; render shows it as 0 0, 1 0, 1 1, 0 0.
  const std::string square = unit_square_ring();
  // render gives "unreadable" for a failed read and "empty" when no points remain. The rows show
  // these rules. Non-finite point coordinates make a point empty, but a line string keeps them. An
  // empty ring or member is dropped. A member of the wrong kind fails the whole read unless it is
  // empty, or is a collection whose members are all the right kind. Each member reads its own byte
  // order, an SRID is stepped over, and bytes after the geometry are ignored. The seven-byte GP
  // row shows that seven bytes are too short to be taken as a header.
  const Case cases[] = {
      {"empty cell", "", "unreadable"},
      {"seven bytes beginning GP are WKB and fail", "47500001E61000", "unreadable"},
      {"plain point", point(D1, D2), "point((1 2))"},
      {"geopackage point", gp("01") + point(D1, D2), "point((1 2))"},
      {"header bit 0 clear does not matter", gp("00") + point(D1, D2), "point((1 2))"},
      {"empty bit wins over envelope code 7 with no WKB", gp("1F"), "empty"},
      {"empty bit with a point after it", gp("11") + point(D1, D2), "empty"},
      {"envelope code 5", gp("0A") + point(D1, D2), "unreadable"},
      {"envelope code 6", gp("0D") + point(D1, D2), "unreadable"},
      {"envelope code 7", gp("0F") + point(D1, D2), "unreadable"},
      {"envelope code 1 in 39 bytes", gp("03") + zeros(31), "unreadable"},
      {"envelope code 1 with nothing after the header", gp("03") + zeros(32), "unreadable"},
      {"envelope code 1 with a point", gp("03") + zeros(32) + point(D1, D2), "point((1 2))"},
      {"geopackage header with no WKB", gp("01"), "unreadable"},
      {"big-endian point behind a little-endian header",
       gp("01") + cat({BE, "00000001", "3FF0000000000000", "4000000000000000"}), "point((1 2))"},
      {"byte order 2", cat({"02", POINT, D1, D2}), "unreadable"},
      {"SRID skipped", cat({LE, "01000020", "E6100000", D1, D2}), "point((1 2))"},
      {"big-endian EWKB point with SRID",
       cat({BE, "20000001", "000010E6", "3FF0000000000000", "4000000000000000"}), "point((1 2))"},
      {"line string with SRID", cat({LE, "02000020", "E6100000", N2, D1, D2, D3, D4}),
       "line((1 2, 3 4))"},
      {"type 8, an arc", cat({LE, "08000000", N2, D1, D2, D3, D4}), "line((1 2, 3 4))"},
      {"type 1008, an arc with z", cat({LE, "F0030000", N1, D1, D2, D3}), "line((1 2))"},
      {"type 13", cat({LE, "0D000000", D1, D2}), "unreadable"},
      {"type 4000", cat({LE, "A00F0000", D1, D2}), "unreadable"},
      {"type 4001 is a flat point", cat({LE, "A10F0000", D1, D2}), "point((1 2))"},
      {"point with NaN x", point(NAN_, D2), "empty"},
      {"point with NaN y", point(D1, NAN_), "empty"},
      {"point with infinite y", point(D1, INF), "empty"},
      {"point with -inf x", point(NINF, D1), "empty"},
      {"point one byte short", cat({LE, POINT, D1, "00000000000000"}), "unreadable"},
      {"header alone", cat({LE, POINT}), "unreadable"},
      {"four bytes", "01010000", "unreadable"},
      {"line string of 0 points", cat({LE, LINESTRING, N0}), "empty"},
      {"line string of 2 points", cat({LE, LINESTRING, N2, D1, D2, D3, D4}), "line((1 2, 3 4))"},
      {"line string keeps non-finite values", cat({LE, LINESTRING, N2, D1, NAN_, D3, D4}),
       "line((1 nan, 3 4))"},
      {"line string without its count", cat({LE, LINESTRING, "0200"}), "unreadable"},
      {"line string short of its second point", cat({LE, LINESTRING, N2, D1, D2, D3}),
       "unreadable"},
      {"big-endian line string",
       cat({BE, "00000002", "00000002", "3FF0000000000000", "4000000000000000", "4008000000000000",
            "4010000000000000"}),
       "line((1 2, 3 4))"},
      {"polygon of 0 rings", cat({LE, POLYGON, N0}), "empty"},
      {"polygon whose second ring is empty", cat({LE, POLYGON, N2, square, N0}),
       "polygon((0 0, 1 0, 1 1, 0 0))"},
      {"polygon whose first ring is empty", cat({LE, POLYGON, N2, N0, square}),
       "polygon((0 0, 1 0, 1 1, 0 0))"},
      {"polygon of empty rings only", cat({LE, POLYGON, N2, N0, N0}), "empty"},
      {"polygon with a hole", cat({LE, POLYGON, N2, far_square_ring(), square}),
       "polygon((5 5, 6 5, 6 6, 5 5)(0 0, 1 0, 1 1, 0 0))"},
      {"polygon whose second ring runs past the end", cat({LE, POLYGON, N2, square, N4, D1, D1}),
       "unreadable"},
      {"polygon missing a ring count", cat({LE, POLYGON, N2, square}), "unreadable"},
      {"multipoint of three points",
       cat({LE, MULTIPOINT, N3, point(D1, D2), point(D3, D4), point(D5, D6)}),
       "point((1 2)(3 4)(5 6))"},
      {"multipoint of 0 members", cat({LE, MULTIPOINT, N0}), "empty"},
      {"multipoint holding a line string",
       cat({LE, MULTIPOINT, N1, LE, LINESTRING, N2, D1, D2, D3, D4}), "unreadable"},
      {"multipoint holding an empty line string and a point",
       cat({LE, MULTIPOINT, N2, LE, LINESTRING, N0, point(D1, D2)}), "point((1 2))"},
      {"multipoint drops an empty point",
       cat({LE, MULTIPOINT, N2, point(NAN_, NAN_), point(D3, D4)}), "point((3 4))"},
      {"multipoint of empty points only", cat({LE, MULTIPOINT, N1, point(NAN_, NAN_)}), "empty"},
      {"multipoint holding a collection of points",
       cat({LE, MULTIPOINT, N1, LE, COLLECTION, N2, point(D1, D2), point(D3, D4)}),
       "point((1 2)(3 4))"},
      {"multipoint missing its second member", cat({LE, MULTIPOINT, N2, point(D1, D2)}),
       "unreadable"},
      {"multilinestring of two lines",
       cat({LE, MULTILINESTRING, N2, LE, LINESTRING, N2, D0, D0, D1, D1, LE, LINESTRING, N2, D2, D2,
            D3, D3}),
       "line((0 0, 1 1)(2 2, 3 3))"},
      {"multilinestring drops an empty line",
       cat({LE, MULTILINESTRING, N2, LE, LINESTRING, N0, LE, LINESTRING, N2, D2, D2, D3, D3}),
       "line((2 2, 3 3))"},
      {"multilinestring holding a point", cat({LE, MULTILINESTRING, N1, point(D1, D2)}),
       "unreadable"},
      {"multipolygon of two polygons",
       cat({LE, MULTIPOLYGON, N2, LE, POLYGON, N1, square, LE, POLYGON, N1, far_square_ring()}),
       "polygon((0 0, 1 0, 1 1, 0 0)) polygon((5 5, 6 5, 6 6, 5 5))"},
      {"multipolygon with an empty member",
       cat({LE, MULTIPOLYGON, N2, LE, POLYGON, N0, LE, POLYGON, N1, square}),
       "polygon((0 0, 1 0, 1 1, 0 0))"},
      {"multipolygon holding a point", cat({LE, MULTIPOLYGON, N1, point(D1, D2)}), "unreadable"},
      {"multipolygon holding a collection of a polygon",
       cat({LE, MULTIPOLYGON, N1, LE, COLLECTION, N1, LE, POLYGON, N1, square}),
       "polygon((0 0, 1 0, 1 1, 0 0))"},
      {"multipolygon holding a collection of a point",
       cat({LE, MULTIPOLYGON, N1, LE, COLLECTION, N1, point(D1, D2)}), "unreadable"},
      {"collection of a point and a line",
       cat({LE, COLLECTION, N2, point(D1, D2), LE, LINESTRING, N2, D3, D4, D5, D6}),
       "point((1 2)) line((3 4, 5 6))"},
      {"collection holding a multipoint of two points",
       cat({LE, COLLECTION, N1, LE, MULTIPOINT, N2, point(D1, D2), point(D3, D4)}),
       "point((1 2)(3 4))"},
      {"nested collections are flattened",
       cat({LE, COLLECTION, N2, LE, COLLECTION, N1, point(D1, D2), point(D3, D4)}),
       "point((1 2)) point((3 4))"},
      {"collection of 0 members", cat({LE, COLLECTION, N0}), "empty"},
      {"collection whose second member fails", cat({LE, COLLECTION, N2, point(D1, D2), "02"}),
       "unreadable"},
      {"members in their own byte order",
       cat({LE, COLLECTION, N1, BE, "00000001", "3FF0000000000000", "4000000000000000"}),
       "point((1 2))"},
      {"bytes after the geometry are ignored", point(D1, D2) + "DEADBEEF", "point((1 2))"},
      {"geopackage bytes after the geometry are ignored", gp("01") + point(D1, D2) + "00",
       "point((1 2))"},
  };
  // Each row goes through unhex, blob_shapes and render, and the row name labels any mismatch.
  for (const Case& c : cases) {
    EXPECT_EQ(render(blob_shapes(unhex(c.hex))), c.expected) << c.name;
  }
}

// The flags byte in the GeoPackage header sets how far the WKB begins past the 8-byte header. Each
// row checks shapes, summary and WKT after the envelope, and that a shorter envelope fails.
TEST(BlobShapes, EnvelopeCodeSetsWhereTheWkbStarts) {
  // Holds one flags byte as hex, the number of envelope bytes that byte calls for, and the srs the
  // summary should print.
  struct Envelope {
    const char* flags;
    std::size_t envelope_bytes;
    const char* srs;  // gp() writes E6100000, which a big-endian header reads otherwise
  };
  // Per the rows, bits 1 to 3 hold the envelope code. Code 0 ("01") has no envelope, code 1 ("03")
  // has 32 bytes, codes 2 and 3 ("05", "07") have 48, and code 4 ("09") has 64. Bit 0 chooses the
  // header byte order, so "02" reads the srs big-endian. "19" also sets the empty bit (0x10).
  const Envelope envelopes[] = {{"01", 0, "4326"},  {"03", 32, "4326"}, {"05", 48, "4326"},
                                {"07", 48, "4326"}, {"09", 64, "4326"}, {"02", 32, "-435159040"},
                                {"19", 64, "4326"}};
  for (const Envelope& e : envelopes) {
    const auto name = std::string("flags ") + e.flags;
    // With the empty bit set, nothing past the header is read, even though a full 64-byte envelope
    // and a point follow.
    if (e.flags == std::string("19")) {
      // The empty bit: nothing is read, even a complete point.
      EXPECT_EQ(render(blob_shapes(unhex(gp(e.flags) + zeros(e.envelope_bytes) + point(D1, D2)))),
                "empty")
          << name;
      continue;
    }
    EXPECT_EQ(render(blob_shapes(unhex(gp(e.flags) + zeros(e.envelope_bytes) + point(D1, D2)))),
              "point((1 2))")
        << name;
    // The summary adds the srs read from the header. The "02" row shows that bit 0 also decides
    // how those four bytes are read.
    EXPECT_EQ(geometry_summary(unhex(gp(e.flags) + zeros(e.envelope_bytes) + point(D1, D2))),
              std::string("Point, 1 vertex, srs ") + e.srs)
        << name;
    EXPECT_EQ(geometry_wkt(unhex(gp(e.flags) + zeros(e.envelope_bytes) + point(D1, D2))),
              "POINT (1 2)")
        << name;
    // A header one envelope smaller puts the WKB at the wrong place or past the end.
    if (e.envelope_bytes >= 16) {
      const std::string short_cell = gp(e.flags) + zeros(e.envelope_bytes - 16) + point(D1, D2);
      EXPECT_EQ(render(blob_shapes(unhex(short_cell))), "unreadable") << name;
      // A misplaced WKB start must also make geometry_wkt return nullopt, not text.
      EXPECT_EQ(geometry_wkt(unhex(short_cell)), std::nullopt) << name;
    }
  }
}

// Z and M values must be stepped over exactly, whichever way the type code declares them. The test
// shows this by reading a second member and by cutting one byte from the end.
TEST(BlobShapes, StepsOverZAndMValues) {
  // A point type code and the number of doubles that follow x and y in each tuple.
  struct Dimensions {
    std::uint32_t point_code;
    std::size_t extra;  // floats after x and y in each tuple
  };
  // ISO codes 1001, 2001 and 3001 add Z, M and both. The EWKB bits 0x80000000 and 0x40000000 add
  // one double each. The combined rows show that ISO and EWKB dimensions are added together when
  // the reader steps over tuples. 4001 adds nothing.
  const Dimensions cases[] = {
      {1, 0},
      {4001, 0},
      {1001, 1},
      {2001, 1},
      {3001, 2},
      {0x80000001u, 1},
      {0x40000001u, 1},
      {0xC0000001u, 2},
      {0x800003E9u, 2},  // 1001 with the EWKB
                         // Z bit counts z
                         // twice
      {0xC0000BB9u, 4},  // 3001 with both EWKB bits
      {0xA00007D1u, 2},  // 2001 with EWKB Z and SRID
  };
  for (const Dimensions& d : cases) {
    const std::string name = "type " + std::to_string(d.point_code);
    // Bit 0x20000000 is the EWKB SRID flag, which puts four SRID bytes right after the type code.
    const std::string srid = (d.point_code & 0x20000000u) ? "E6100000" : "";
    // Fills each tuple's extra slots with D9 values, which the rendered output never shows.
    const std::string extras = repeat(D9, d.extra);
    // The member is built with u32le because these codes go beyond the named type fragments.
    const std::string member = cat({LE, u32le(d.point_code), srid, D1, D2, extras});
    // The second member only reads right when the first was stepped over exactly.
    EXPECT_EQ(render(blob_shapes(unhex(cat({LE, COLLECTION, N2, member, point(D3, D4)})))),
              "point((1 2)) point((3 4))")
        << name;
    // Dropping two hex characters removes the last byte of the final double. The read must then
    // fail, which shows the reader counts the extras in the tuple length.
    EXPECT_EQ(render(blob_shapes(unhex(member.substr(0, member.size() - 2)))), "unreadable")
        << name;

    // Adding one turns a point code into the line string code with the same dimensions: 1 becomes
    // 2, 1001 becomes 1002, and 0x80000001 becomes 0x80000002.
    const std::string line =
        cat({LE, u32le(d.point_code + 1), srid, N2, D1, D2, extras, D3, D4, extras});
    // The trailing point lies past the end of the line string, so it must not show up in the
    // output.
    EXPECT_EQ(render(blob_shapes(unhex(line + point(D5, D6)))), "line((1 2, 3 4))") << name;
    // The summary names neither Z nor M, and a bare WKB cell gets no srs.
    EXPECT_EQ(geometry_summary(unhex(line)), "LineString, 2 vertices") << name;
    EXPECT_EQ(render(blob_shapes(unhex(line.substr(0, line.size() - 2)))), "unreadable") << name;
  }
}

// The depth limit counts nested collections and nested multipoints alike; a GeoPackage header in
// front does not take up a level.
TEST(BlobShapes, NestingStopsBelow32Levels) {
  EXPECT_EQ(render(blob_shapes(unhex(nested_collections(32)))), "point((1 2))");
  EXPECT_EQ(render(blob_shapes(unhex(nested_collections(33)))), "unreadable");
  EXPECT_EQ(render(blob_shapes(unhex(gp("01") + nested_collections(32)))), "point((1 2))");

  // A multipoint may hold a multipoint, because its members are all points. So 32 of them read,
  // and one more fails at the same limit.
  const std::string multipoints = repeat(cat({LE, MULTIPOINT, N1}), 32) + point(D1, D2);
  EXPECT_EQ(render(blob_shapes(unhex(multipoints))), "point((1 2))");
  EXPECT_EQ(render(blob_shapes(unhex(cat({LE, MULTIPOINT, N1}) + multipoints))), "unreadable");
}

// ASSERT checks the padding really reached 100 bytes. The summary then falls back to the bare byte
// count, and the WKT is nullopt.
TEST(BlobShapes, HugeClaimedCountsAreUnreadable) {
  for (const auto& [name, hex] : huge_count_cells()) {
    const auto bytes = unhex(hex);
    ASSERT_EQ(bytes.size(), 100u) << name;
    EXPECT_EQ(render(blob_shapes(bytes)), "unreadable") << name;
    EXPECT_EQ(geometry_summary(bytes), "100 bytes") << name;
    EXPECT_EQ(geometry_wkt(bytes), std::nullopt) << name;
  }
}

// ---------------------------------------------------------------------------------
// Summary

TEST(GeometrySummary, DescribesAnyCell) {
  // A ring body is a count followed by five x y pairs that close on 0 0. It has no byte order or
  // type, as a polygon ring in WKB does not.
  const std::string five_point_ring = cat({N5, D0, D0, D1, D0, D1, D1, D0, D1, D0, D0});
  // The summary has these forms: "N bytes" for anything unreadable or not geometry, "N bytes,
  // unreadable envelope" for envelope codes 5 to 7, "N bytes, truncated" when the header and
  // envelope outrun the cell, "empty geometry, srs S", or "Kind, N vertices" plus ", srs S" after
  // a header. Truncation and bad envelope codes win over the empty bit. For example, gp("03")
  // needs 8 + 32 bytes, but the cell holds 30. Vertex counts add up points across members, count
  // NaN points, and do not check member kinds.
  const Case cases[] = {
      {"a PNG", padded("89504E470D0A1A0A0000000D49484452", 100), "100 bytes"},
      {"empty blob", "", "0 bytes"},
      {"seven bytes beginning GP", "47500001E61000", "7 bytes"},
      {"envelope code 7", gp("0E") + point(D1, D2), "29 bytes, unreadable envelope"},
      {"envelope code 7 with the empty bit", gp("1E") + point(D1, D2),
       "29 bytes, unreadable envelope"},
      {"envelope code 5 with nothing after", gp("0B"), "8 bytes, unreadable envelope"},
      {"envelope code 1 in 30 bytes", gp("03") + zeros(22), "30 bytes, truncated"},
      {"a short cell wins over the empty bit", gp("13"), "8 bytes, truncated"},
      {"empty geometry", gp("11"), "empty geometry, srs 4326"},
      {"empty geometry with srs -1", "47500011FFFFFFFF", "empty geometry, srs -1"},
      {"empty geometry, big-endian srs", "47500010000010E6", "empty geometry, srs 4326"},
      {"empty geometry, bytes after the header unread", gp("11") + "02FFFF",
       "empty geometry, srs 4326"},
      {"polygon of five points", gp("01") + cat({LE, POLYGON, N1, five_point_ring}),
       "Polygon, 5 vertices, srs 4326"},
      {"big-endian srs", "47500000000010E6" + point(D1, D2), "Point, 1 vertex, srs 4326"},
      {"negative srs", "47500001FEFFFFFF" + point(D1, D2), "Point, 1 vertex, srs -2"},
      {"geopackage header and nothing else", gp("01"), "8 bytes, unreadable geometry"},
      {"geopackage header with an unknown type", gp("01") + cat({LE, "0D000000", D1, D2}),
       "29 bytes, unreadable geometry"},
      {"plain point", point(D1, D2), "Point, 1 vertex"},
      {"point of NaN coordinates", point(NAN_, NAN_), "Point, 1 vertex"},
      {"multipoint of two points", cat({LE, MULTIPOINT, N2, point(D1, D2), point(D3, D4)}),
       "MultiPoint, 2 vertices"},
      {"collection of a line and a point",
       cat({LE, COLLECTION, N2, LE, LINESTRING, N3, D1, D1, D2, D2, D3, D3, point(D1, D2)}),
       "GeometryCollection, 4 vertices"},
      {"empty collection", cat({LE, COLLECTION, N0}), "GeometryCollection, 0 vertices"},
      {"byte order 2 reads as big-endian",
       cat({"02", "00000001", "3FF0000000000000", "4000000000000000"}), "Point, 1 vertex"},
      {"line string of 1 point", cat({LE, LINESTRING, N1, D1, D2}), "LineString, 1 vertex"},
      {"line string of 0 points", cat({LE, LINESTRING, N0}), "LineString, 0 vertices"},
      {"polygon of 0 rings", cat({LE, POLYGON, N0}), "Polygon, 0 vertices"},
      {"empty rings count nothing", cat({LE, POLYGON, N2, N0, unit_square_ring()}),
       "Polygon, 4 vertices"},
      {"multipolygon sums its members",
       cat({LE, MULTIPOLYGON, N2, LE, POLYGON, N1, unit_square_ring(), LE, POLYGON, N1,
            far_square_ring()}),
       "MultiPolygon, 8 vertices"},
      {"multilinestring", cat({LE, MULTILINESTRING, N1, LE, LINESTRING, N2, D1, D2, D3, D4}),
       "MultiLineString, 2 vertices"},
      {"member types are not checked",
       cat({LE, MULTIPOINT, N1, LE, LINESTRING, N2, D1, D2, D3, D4}), "MultiPoint, 2 vertices"},
      {"Z is not mentioned", cat({LE, "E9030000", D1, D2, D3}), "Point, 1 vertex"},
      {"ISO Z and EWKB Z need a 32-byte tuple", cat({LE, "E9030080", D1, D2, D3}), "29 bytes"},
      {"ISO Z and EWKB Z with the 32 bytes", cat({LE, "E9030080", D1, D2, D3, D4}),
       "Point, 1 vertex"},
      {"SRID skipped", cat({LE, "02000020", "E6100000", N2, D1, D2, D3, D4}),
       "LineString, 2 vertices"},
      {"point one byte short", cat({LE, POINT, D1, "00000000000000"}), "20 bytes"},
      {"collection with a bad member", cat({LE, COLLECTION, N2, point(D1, D2), LE, "09000000"}),
       "35 bytes"},
      {"bytes after the geometry are ignored", point(D1, D2) + "DEADBEEF", "Point, 1 vertex"},
      {"collections 32 deep", nested_collections(32), "GeometryCollection, 1 vertex"},
      {"collections 33 deep", nested_collections(33), std::to_string(33 * 9 + 21) + " bytes"},
  };
  // Byte order 2 is read as big-endian here, although blob_shapes and geometry_wkt reject it.
  for (const Case& c : cases) {
    EXPECT_EQ(geometry_summary(unhex(c.hex)), c.expected) << c.name;
  }
}

// describe_wkb takes bare WKB only. A GeoPackage header or an empty span gives nullopt, and
// trailing bytes are ignored.
TEST(GeometrySummary, DescribeWkbReadsThePlainGeometry) {
  EXPECT_EQ(describe_wkb(unhex(point(D1, D2))), "Point, 1 vertex");
  EXPECT_EQ(describe_wkb(unhex(point(D1, D2) + "FF")), "Point, 1 vertex");
  EXPECT_EQ(describe_wkb(unhex(cat({LE, MULTIPOINT, N0}))), "MultiPoint, 0 vertices");
  // A GeoPackage header is not WKB.
  EXPECT_EQ(describe_wkb(unhex(gp("01") + point(D1, D2))), std::nullopt);
  EXPECT_EQ(describe_wkb({}), std::nullopt);
}

// ---------------------------------------------------------------------------------
// Curved kinds: shapes, summary and WKT together

TEST(CurvedGeometry, ReadsAsStraightSegmentsIsSummarisedAndWrittenAsIsoWkt) {
  // Little-endian type codes 8 to 12 for the curved kinds, which the support header does not name.
  constexpr std::string_view kArc = "08000000";
  constexpr std::string_view kCompound = "09000000";
  constexpr std::string_view kCurvePolygon = "0A000000";
  constexpr std::string_view kMultiCurve = "0B000000";
  constexpr std::string_view kMultiSurface = "0C000000";
  // An arc of three points, a closed five-point arc ring, and a straight two-point line. Together
  // they make the members of the compound and curve-polygon cells.
  const std::string arc = cat({LE, kArc, N3, D0, D0, D1, D1, D2, D0});
  const std::string arc_ring = cat({LE, kArc, N5, D0, D0, D2, D0, D2, D2, D0, D2, D0, D0});
  const std::string line = cat({LE, LINESTRING, N2, D0, D0, D1, D1});
  // One row holds the render text, whether blob_shapes reported a curve, the summary, and the WKT
  // or nullopt.
  struct CurveCase {
    const char* name;
    std::string hex;
    const char* shapes;
    bool curved;
    const char* summary;
    std::optional<std::string> wkt;
  };
  // Shapes read curves through their control points as straight runs. For example, a compound
  // curve joins the line and the arc into one five-point run and keeps the repeated 0 0. curved is
  // set only when an arc is met. In the broken rows, shapes reject members of the wrong kind while
  // the summary and WKT still write them. The straight multi kinds reject curved members in all
  // three.
  const CurveCase cases[] = {
      {"circular string", arc, "line((0 0, 1 1, 2 0))", true, "CircularString, 3 vertices",
       "CIRCULARSTRING (0 0, 1 1, 2 0)"},
      {"circular string Z", cat({LE, "F0030000", N3, D0, D0, D1, D1, D1, D2, D2, D0, D3}),
       "line((0 0, 1 1, 2 0))", true, "CircularString, 3 vertices",
       "CIRCULARSTRING Z (0 0 1, 1 1 2, 2 0 3)"},
      {"circular string of no points", cat({LE, kArc, N0}), "empty", true,
       "CircularString, 0 vertices", "CIRCULARSTRING EMPTY"},
      {"compound curve", cat({LE, kCompound, N2, line, arc}), "line((0 0, 1 1, 0 0, 1 1, 2 0))",
       true, "CompoundCurve, 5 vertices",
       "COMPOUNDCURVE ((0 0, 1 1), CIRCULARSTRING (0 0, 1 1, 2 0))"},
      {"curve polygon", cat({LE, kCurvePolygon, N2, arc_ring, line}),
       "polygon((0 0, 2 0, 2 2, 0 2, 0 0)(0 0, 1 1))", true, "CurvePolygon, 7 vertices",
       "CURVEPOLYGON (CIRCULARSTRING (0 0, 2 0, 2 2, 0 2, 0 0), (0 0, 1 1))"},
      {"curve polygon of straight rings", cat({LE, kCurvePolygon, N1, line}), "polygon((0 0, 1 1))",
       false, "CurvePolygon, 2 vertices", "CURVEPOLYGON ((0 0, 1 1))"},
      {"curve polygon ring of a compound curve",
       cat({LE, kCurvePolygon, N1, LE, kCompound, N2, arc, line}),
       "polygon((0 0, 1 1, 2 0, 0 0, 1 1))", true, "CurvePolygon, 5 vertices",
       "CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (0 0, 1 1, 2 0), (0 0, 1 1)))"},
      {"multicurve", cat({LE, kMultiCurve, N2, line, arc}), "line((0 0, 1 1)(0 0, 1 1, 2 0))", true,
       "MultiCurve, 5 vertices", "MULTICURVE ((0 0, 1 1), CIRCULARSTRING (0 0, 1 1, 2 0))"},
      {"multisurface",
       cat({LE, kMultiSurface, N2, LE, kCurvePolygon, N1, arc_ring, LE, POLYGON, N1, N2, D0, D0, D1,
            D1}),
       "polygon((0 0, 2 0, 2 2, 0 2, 0 0)) polygon((0 0, 1 1))", true, "MultiSurface, 7 vertices",
       "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0, 2 0, 2 2, 0 2, 0 0)), ((0 0, 1 1)))"},
      // Broken: kinds that do not belong, and counts beyond the bytes.
      {"compound curve holding a point", cat({LE, kCompound, N1, point(D1, D2)}), "unreadable",
       false, "CompoundCurve, 1 vertex", "COMPOUNDCURVE (POINT (1 2))"},
      {"curve polygon ring of a polygon", cat({LE, kCurvePolygon, N1, LE, POLYGON, N0}), "empty",
       false, "CurvePolygon, 0 vertices", "CURVEPOLYGON (POLYGON EMPTY)"},
      {"multisurface holding an arc", cat({LE, kMultiSurface, N1, arc}), "unreadable", false,
       "MultiSurface, 3 vertices", "MULTISURFACE (CIRCULARSTRING (0 0, 1 1, 2 0))"},
      // The straight collections hold straight members only: read through its points,
      // an arc would be drawn and written as another shape.
      {"multilinestring holding an arc", cat({LE, MULTILINESTRING, N2, line, arc}), "unreadable",
       false, "107 bytes", std::nullopt},
      {"multipolygon holding a curve polygon",
       cat({LE, MULTIPOLYGON, N1, LE, kCurvePolygon, N1, arc_ring}), "unreadable", false,
       "107 bytes", std::nullopt},
      {"multipoint holding an empty arc", cat({LE, MULTIPOINT, N1, LE, kArc, N0}), "unreadable",
       false, "18 bytes", std::nullopt},
      {"collection holding an arc", cat({LE, COLLECTION, N1, arc}), "line((0 0, 1 1, 2 0))", true,
       "GeometryCollection, 3 vertices", "GEOMETRYCOLLECTION (CIRCULARSTRING (0 0, 1 1, 2 0))"},
      {"arc of three points holding one", cat({LE, kArc, N3, D1, D2}), "unreadable", false,
       "25 bytes", std::nullopt},
      {"arc of 4e9 points", padded(cat({LE, kArc, N4E9}), 100), "unreadable", false, "100 bytes",
       std::nullopt},
  };
  for (const CurveCase& c : cases) {
    // SCOPED_TRACE attaches the row name to every expectation in this pass of the loop.
    SCOPED_TRACE(c.name);
    const auto bytes = unhex(c.hex);
    // It starts as false, so a row that expects false still matches if blob_shapes never writes
    // through the pointer.
    bool curved = false;
    EXPECT_EQ(render(blob_shapes(bytes, &curved)), c.shapes);
    EXPECT_EQ(curved, c.curved);
    EXPECT_EQ(geometry_summary(bytes), c.summary);
    EXPECT_EQ(geometry_wkt(bytes), c.wkt);
    // In a GeoPackage blob the same, with the srs after the summary.
    const auto wrapped = unhex(gp("01") + c.hex);
    EXPECT_EQ(render(blob_shapes(wrapped)), c.shapes);
    // Rows without WKT have a byte-count summary, and that text grows and changes form inside a
    // header. So only readable rows compare the summary.
    if (c.wkt) {
      EXPECT_EQ(geometry_summary(wrapped), std::string(c.summary) + ", srs 4326");
    }
  }
}

// ---------------------------------------------------------------------------------
// WKT

TEST(GeometryWkt, WritesGeometryCells) {
  // expected is nullopt where geometry_wkt must refuse the cell.
  struct WktCase {
    const char* name;
    std::string hex;
    std::optional<std::string> expected;
  };
  const std::string square = unit_square_ring();
  // Dimensions come from the ISO thousands or the EWKB bits. Members keep their own tuple, while
  // the outer type names the WKT's Z or M. A NaN x writes POINT EMPTY, but a NaN y is written as
  // NaN and infinities as inf. An empty ring writes (). The empty bit is not examined, yet a
  // header with no WKB after it gives nullopt. Byte order 2 is rejected anywhere in the cell.
  const WktCase cases[] = {
      {"point", point(D1_5, DM2), "POINT (1.5 -2)"},
      {"point Z", cat({LE, "E9030000", D1_5, DM2, D3}), "POINT Z (1.5 -2 3)"},
      {"point M", cat({LE, "D1070000", D1, D2, D3}), "POINT M (1 2 3)"},
      {"point ZM, ISO", cat({LE, "B90B0000", D1, D2, D3, D4}), "POINT ZM (1 2 3 4)"},
      {"point ZM, EWKB", cat({LE, "010000C0", D1, D2, D3, D4}), "POINT ZM (1 2 3 4)"},
      {"point Z, EWKB", cat({LE, "01000080", D1, D2, D3}), "POINT Z (1 2 3)"},
      {"point M, EWKB", cat({LE, "01000040", D1, D2, D3}), "POINT M (1 2 3)"},
      {"ISO Z and EWKB Z name one z", cat({LE, "E9030080", D1, D2, D3}), "POINT Z (1 2 3)"},
      {"ISO M and EWKB Z", cat({LE, "D1070080", D1, D2, D3, D4}), "POINT ZM (1 2 3 4)"},
      {"type 4001 is flat", cat({LE, "A10F0000", D1, D2}), "POINT (1 2)"},
      {"SRID skipped", cat({LE, "01000020", "E6100000", D1, D2}), "POINT (1 2)"},
      {"big-endian point", cat({BE, "00000001", "3FF0000000000000", "4000000000000000"}),
       "POINT (1 2)"},
      {"point with NaN x", point(NAN_, D2), "POINT EMPTY"},
      {"point with NaN y", point(D1, NAN_), "POINT (1 NaN)"},
      {"point with infinities", point(INF, NINF), "POINT (inf -inf)"},
      {"multipoint", cat({LE, MULTIPOINT, N2, point(D1, D2), point(D3, D4)}),
       "MULTIPOINT ((1 2), (3 4))"},
      {"multipoint with an empty point", cat({LE, MULTIPOINT, N1, point(NAN_, NAN_)}),
       "MULTIPOINT (EMPTY)"},
      {"multipoint Z", cat({LE, "EC030000", N1, LE, "E9030000", D1, D2, D3}),
       "MULTIPOINT Z ((1 2 3))"},
      {"members keep their own tuple", cat({LE, MULTIPOINT, N1, LE, "E9030000", D1, D2, D3}),
       "MULTIPOINT ((1 2 3))"},
      {"multipoint holding a line string",
       cat({LE, MULTIPOINT, N1, LE, LINESTRING, N2, D0, D0, D1, D1}), "MULTIPOINT ((0 0, 1 1))"},
      {"collection of a point and an empty line",
       cat({LE, COLLECTION, N2, point(D1, D2), LE, LINESTRING, N0}),
       "GEOMETRYCOLLECTION (POINT (1 2), LINESTRING EMPTY)"},
      {"nested collection", cat({LE, COLLECTION, N1, LE, COLLECTION, N1, point(D1, D2)}),
       "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (POINT (1 2)))"},
      {"line string", cat({LE, LINESTRING, N2, D1, D2, D3, D4}), "LINESTRING (1 2, 3 4)"},
      {"line string of 0 points", cat({LE, LINESTRING, N0}), "LINESTRING EMPTY"},
      {"polygon of 0 rings", cat({LE, POLYGON, N0}), "POLYGON EMPTY"},
      {"polygon whose second ring is empty", cat({LE, POLYGON, N2, square, N0}),
       "POLYGON ((0 0, 1 0, 1 1, 0 0), ())"},
      {"multilinestring",
       cat({LE, MULTILINESTRING, N2, LE, LINESTRING, N2, D0, D0, D1, D1, LE, LINESTRING, N2, D2, D2,
            D3, D3}),
       "MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))"},
      {"multipolygon of two squares",
       cat({LE, MULTIPOLYGON, N2, LE, POLYGON, N1, square, LE, POLYGON, N1, far_square_ring()}),
       "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))"},
      {"empty multipoint", cat({LE, MULTIPOINT, N0}), "MULTIPOINT EMPTY"},
      {"empty multilinestring", cat({LE, MULTILINESTRING, N0}), "MULTILINESTRING EMPTY"},
      {"empty multipolygon", cat({LE, MULTIPOLYGON, N0}), "MULTIPOLYGON EMPTY"},
      {"empty collection", cat({LE, COLLECTION, N0}), "GEOMETRYCOLLECTION EMPTY"},
      {"geopackage point", gp("01") + point(D1, D2), "POINT (1 2)"},
      {"geopackage point after an envelope", gp("03") + zeros(32) + point(D1, D2), "POINT (1 2)"},
      {"empty geopackage blob of 8 bytes", gp("11"), std::nullopt},
      {"empty bit is not examined", gp("11") + point(NAN_, NAN_), "POINT EMPTY"},
      {"envelope code 5", gp("0A") + point(D1, D2), std::nullopt},
      {"header shorter than its envelope", gp("03") + zeros(20), std::nullopt},
      {"byte order 2", cat({"02", POINT, D1, D2}), std::nullopt},
      {"member with byte order 2", cat({LE, COLLECTION, N1, "02", POINT, D1, D2}), std::nullopt},
      {"unknown type", cat({LE, "0D000000", D1, D2}), std::nullopt},
      {"type 4000", cat({LE, "A00F0000", D1, D2}), std::nullopt},
      {"point one byte short", cat({LE, POINT, D1, "00000000000000"}), std::nullopt},
      {"point Z missing its z", cat({LE, "E9030000", D1, D2}), std::nullopt},
      {"line string short of a point", cat({LE, LINESTRING, N2, D1, D2, D3}), std::nullopt},
      {"line string without its count", cat({LE, LINESTRING}), std::nullopt},
      {"polygon ring past the end", cat({LE, POLYGON, N2, square, N1}), std::nullopt},
      {"collection short of a member", cat({LE, COLLECTION, N2, point(D1, D2)}), std::nullopt},
      {"bytes after the geometry are ignored", point(D1, D2) + "0102", "POINT (1 2)"},
      {"empty cell", "", std::nullopt},
  };
  // Each row's WKT is compared as an optional, so nullopt and text are told apart.
  for (const WktCase& c : cases) {
    EXPECT_EQ(geometry_wkt(unhex(c.hex)), c.expected) << c.name;
  }
}

// WKT keeps the same depth limit of 32 nested collections as shapes and summary.
TEST(GeometryWkt, NestingStopsBelow32Levels) {
  EXPECT_EQ(geometry_wkt(unhex(nested_collections(32))),
            repeat("GEOMETRYCOLLECTION (", 32) + "POINT (1 2)" + repeat(")", 32));
  EXPECT_EQ(geometry_wkt(unhex(nested_collections(33))), std::nullopt);
}

// Puts x in a little-endian point with y = 0 and returns its WKT. A failed read becomes "none", so
// it shows as a mismatch instead of value() throwing.
std::string point_wkt(double x) {
  return geometry_wkt(unhex(cat({LE, POINT, f64le(x), D0}))).value_or("none");
}

// Numbers are written with the shortest digits that read back to the same double, always in
// positional form. For example, 0.1 + 0.2 needs all 17 digits. denorm_min writes its single digit
// 5 at the 324th decimal place. -0 keeps its sign.
TEST(GeometryWkt, WritesNumbersShortestAndPositional) {
  struct Number {
    double value;
    std::string text;
  };
  const Number numbers[] = {
      {1, "1"},
      {-100, "-100"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {-1.5e-5, "-0.000015"},
      {1e-7, "0.0000001"},
      {1e21, "1" + std::string(21, '0')},
      {1e23, "1" + std::string(23, '0')},  // shortest digits, not the exact binary value
      {9007199254740992.0, "9007199254740992"},
      {1.2345678901234568e20, "123456789012345680000"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const Number& n : numbers) {
    // A NaN x gives POINT EMPTY, so the expected text switches for that row.
    EXPECT_EQ(point_wkt(n.value),
              (std::isnan(n.value) ? "POINT EMPTY" : "POINT (" + n.text + " 0)"))
        << n.text;
    // y carries NaN into the text, since only x marks an empty point.
    EXPECT_EQ(geometry_wkt(unhex(cat({LE, POINT, D0, f64le(n.value)}))), "POINT (0 " + n.text + ")")
        << n.text;
  }
  // A NaN with its sign bit set still prints as NaN, with no minus sign.
  EXPECT_EQ(geometry_wkt(unhex(cat({LE, POINT, D0, f64le(-kNaN)}))), "POINT (0 NaN)");
}

TEST(GeometryWkt, NumbersReadBackExactly) {
  // The fixed seed makes every run test the same 20000 bit patterns.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Reinterpreting random 64-bit patterns reaches subnormals, huge exponents and both signs. NaN
    // and infinities are skipped because they do not read back through strtod as numbers.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string wkt = point_wkt(value);
    ASSERT_TRUE(wkt.starts_with("POINT (") && wkt.ends_with(" 0)")) << wkt;
    // Strips the 7 characters of "POINT (" and the 3 of " 0)", leaving only the text of x.
    const std::string text = wkt.substr(7, wkt.size() - 10);
    // Positional form must hold even for the largest and smallest exponents.
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    const double back = std::strtod(text.c_str(), nullptr);
    // Comparing bits, not values, catches a lost sign on -0 and any last-digit rounding error.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
  }
}

}  // namespace
}  // namespace corv::db
