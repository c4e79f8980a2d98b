/*
 * Tests the JSON text writer: how doubles are laid out, how strings are escaped and invalid UTF-8
 * replaced, and how commas are placed when containers nest.
 */
#include "quillet/wire/json_writer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quillet::wire {
namespace {

std::string real_text(double v) {
  std::string out;
  append_json_real(out, v);
  return out;
}

// Uses the shortest digits that read back to the same double. Magnitudes from 1e-6 up to below
// 1e21 are written plainly, and others use an exponent. Whole plain values gain ".0", and NaN and
// infinities become null.
TEST(JsonWriter, RealsShortestWithJavaScriptLayout) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5.0, "5.0"},
      {-5.0, "-5.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {9007199254740993.0, "9007199254740992.0"},
      // Either side of where plain forms are written as they come.
      {9.999999999999997e-7, "9.999999999999997e-7"},
      {-1.0000000000000002e-6, "-0.0000010000000000000002"},
      {999999999999999.9, "999999999999999.9"},
      {1e15, "1000000000000000.0"},
      {-218470626061754144.0, "-218470626061754140.0"},
      {1.2345678901234567e20, "123456789012345670000.0"},
      {-179.99999999999997, "-179.99999999999997"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, StringsEscapedAndInvalidUtf8Replaced) {
  std::string out;
  append_json_string(out, std::string("q\"b\\c\n\t\x01\x7f", 9));
  EXPECT_EQ(out, "\"q\\\"b\\\\c\\n\\t\\u0001\x7f\"");

  out.clear();
  append_json_string(out, "caf\xC3\xA9 \xF0\x9F\x98\x80");  // valid two- and four-byte
  EXPECT_EQ(out, "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"");

  out.clear();
  // A lone continuation byte, a truncated sequence, an overlong form and a surrogate.
  append_json_string(out,
                     "a\x80"
                     "b\xC3"
                     "c\xC0\xAF"
                     "d\xED\xA0\x80");
  // Each invalid step is replaced on its own: C0 AF gives two replacements and ED A0 80 gives
  // three, while "b\xC3" loses only the truncated lead byte.
  EXPECT_EQ(out,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD"
            "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// The writer places commas itself between array elements and after each key's value. Empty
// containers and a 2^100 unsigned value are written in full.
TEST(JsonWriter, CommasAndNesting) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("a");
  w.integer(-3);
  w.key("b");
  w.begin_array();
  w.begin_array();
  w.end_array();
  w.unsigned_integer(std::uint64_t{18446744073709551615u});
  w.null();
  w.boolean(false);
  w.end_array();
  w.key("c");
  w.begin_object();
  w.end_object();
  w.key("d");
  w.unsigned_integer(static_cast<unsigned __int128>(1) << 100);
  w.end_object();
  EXPECT_EQ(out,
            "{\"a\":-3,\"b\":[[],18446744073709551615,null,false],\"c\":{},"
            "\"d\":1267650600228229401496703205376}");
}

}  // namespace
}  // namespace quillet::wire
