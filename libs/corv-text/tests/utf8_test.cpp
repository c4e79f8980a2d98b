#include "corv/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv::text {
namespace {

TEST(Utf8, ValidityFollowsTheStrictForms) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9t\xC3\xA9", true},  // é
      {"\xF0\x9F\x98\x80", true},   // an emoji
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\x80", false},              // a lone continuation byte
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyTextReplacesEachInvalidRunOnce) {
  EXPECT_EQ(lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  // "\xE2\x82" is one maximal subpart; "\xFF" and "\x80" are one each.
  EXPECT_EQ(lossy_utf8("a\xE2\x82z\xFF\x80"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");
}

TEST(Utf8, CodePointsGiveEveryInvalidByteItsOwnCharacter) {
  EXPECT_EQ(code_points("a\xC3\xA9\xF0\x9F\x98\x80"),
            (std::vector<char32_t>{U'a', U'\u00E9', U'\U0001F600'}));
  EXPECT_EQ(code_points("\xE2\x82z"), (std::vector<char32_t>{U'\uFFFD', U'\uFFFD', U'z'}));
}

TEST(Utf8, AppendWritesEveryLength) {
  std::string out;
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"  name\t\n", "name"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},      // no-break space, ideographic space
      {"\xE2\x80\x8Bname", "\xE2\x80\x8Bname"},  // a zero-width space is not white space
      {"in between", "in between"},
      {" \xFF ", "\xFF"},  // an invalid byte stays
      {" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      {"\xE2\x80\x83", ""},  // em space alone
      {"\u0085\u1680x\u202F\u205F", "x"},
      {"\u2000\u200Ay\u2028", "y"},
      {"\xE2\x80", "\xE2\x80"},  // a cut-off sequence is not white space
      {" \t\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace corv::text
