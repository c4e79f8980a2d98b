/*
 * Checks the integer rule and the typed cell values built on it. write_integer emits integers up
 * to 2^53 − 1 in magnitude as JSON numbers and larger ones as digit strings. integer_from_json
 * takes either form back. integer_from_digits reads a sign and decimal digits, trimmed of Unicode
 * white space, within the 64-bit range. The value writer tags each cell as type and value.
 * read_literal accepts a Literal in object or two-item array form, and every writer output must
 * read back equal.
 */
#include "quillet/wire/values.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillet/wire/write.hpp"

namespace quillet::wire {
namespace {

using corv::db::BlobSummary;
using corv::db::Literal;
using corv::db::Null;
using corv::db::Value;

// The two ends of the database integer range, used for the widest digit strings.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Parses test input. A parse failure is reported with its text, and a default Json is returned so
// the comparison still runs.
Json parsed_value(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Json());
}

// Writes one integer through a fresh JsonWriter, so only write_integer's own output is compared.
std::string written_integer(std::int64_t n) {
  std::string out;
  JsonWriter w(out);
  write_integer(w, n);
  return out;
}

// A reader's outcome in one comparable text: the value, or "error: " and the text.
std::string outcome(const std::expected<std::int64_t, std::string>& read) {
  return read ? std::to_string(*read) : "error: " + read.error();
}
// A successful Literal read is written back with to_json, so the expected text is the writer's
// canonical form, not the input.
std::string outcome(const std::expected<Literal, std::string>& read) {
  return read ? to_json(*read) : "error: " + read.error();
}

// The cut is at 2^53: 9007199254740991 stays a number and 9007199254740992 becomes a string, the
// same for negatives, so a reader using doubles never gets a rounded value.
TEST(IntegerRule, WritesSafeIntegersAsNumbersAndOthersAsDigitStrings) {
  struct Case {
    std::int64_t n;
    const char* json;
  };
  const Case cases[] = {
      {0, "0"},
      {-1, "-1"},
      {9007199254740991, "9007199254740991"},
      {9007199254740992, R"("9007199254740992")"},
      {-9007199254740991, "-9007199254740991"},
      {-9007199254740992, R"("-9007199254740992")"},
      {kInt64Max, R"("9223372036854775807")"},
      {kInt64Min, R"("-9223372036854775808")"},
  };
  for (const auto& c : cases) EXPECT_EQ(written_integer(c.n), c.json) << c.n;
}

TEST(IntegerRule, ReadsNumbersOnlyWhenADoubleHoldsThemExactly) {
  // 1 followed by 300 zeros is the full decimal form the error message uses for 1e300.
  const std::string huge_float = "1" + std::string(300, '0');
  struct Case {
    const char* json;
    std::string want;
  };
  // Integer-form numbers pass up to 2^53 − 1 and otherwise get the too-large message. Float-form
  // numbers such as 3.0 or 1e3 pass only when whole, and 9007199254740990.0 passes while
  // 9007199254740991.0 fails, so the float bound is one tighter. 18446744073709551615 still fits
  // 64 bits and gets the too-large message.
  const Case cases[] = {
      {"0", "0"},
      {"9007199254740991", "9007199254740991"},
      {"-9007199254740991", "-9007199254740991"},
      {"9007199254740992",
       "error: 9007199254740992 is too large to send as a number; send its digits in a string"},
      {"-9007199254740992",
       "error: -9007199254740992 is too large to send as a number; send its digits in a string"},
      {"18446744073709551615",
       "error: 18446744073709551615 is too large to send as a number; send its digits in a "
       "string"},
      {"-0", "0"},
      {"3.0", "3"},
      {"-3.0", "-3"},
      {"1e3", "1000"},
      {"9007199254740990.0", "9007199254740990"},
      {"-9007199254740990.0", "-9007199254740990"},
      {"9007199254740991.0",
       "error: 9007199254740991 is not a whole number a double holds exactly"},
      {"-9007199254740991.0",
       "error: -9007199254740991 is not a whole number a double holds exactly"},
      {"3.5", "error: 3.5 is not a whole number a double holds exactly"},
      {"-0.25", "error: -0.25 is not a whole number a double holds exactly"},
      {"1e21", "error: 1000000000000000000000 is not a whole number a double holds exactly"},
      {"1e300", "error: " + huge_float + " is not a whole number a double holds exactly"},
      // Beyond 64 bits the reader holds a float, printed by its shortest digits.
      {"18446744073709551616",
       "error: 18446744073709552000 is not a whole number a double holds exactly"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(integer_from_json(parsed_value(c.json))), c.want) << c.json;
  }
}

TEST(IntegerRule, ReadsDigitStringsWithinTheDatabaseRange) {
  struct Case {
    std::string_view text;
    std::string want;
  };
  // Digit strings cover the whole signed 64-bit range, including values past 2^53. A leading + or
  // - is allowed, and any number of leading zeros is dropped before the range check, as the
  // 41-character case shows.
  const Case cases[] = {
      {"42", "42"},
      {"9007199254740992", "9007199254740992"},
      {"-9007199254740992", "-9007199254740992"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"+7", "7"},
      {"-0", "0"},
      {"+0", "0"},
      {"007", "7"},
      {"000000000000000000001", "1"},
      {"00000000000000000000009223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "error: 9223372036854775808 is more than a database integer holds"},
      {"-9223372036854775809", "error: -9223372036854775809 is more than a database integer holds"},
      {"99999999999999999999", "error: 99999999999999999999 is more than a database integer holds"},
      // The message quotes the text as it came, blanks included.
      {" 9223372036854775808\n",
       "error:  9223372036854775808\n is more than a database integer holds"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(integer_from_digits(c.text)), c.want) << c.text;
}

TEST(IntegerRule, TrimsUnicodeWhiteSpaceAroundDigits) {
  // Each listed character is trimmed from either end. Several entries mix runs of different spaces
  // to show that trimming repeats until a non-space character.
  const std::string_view spaced[] = {
      "  42 ",
      "\t42\r\n",
      "\v\f42",
      "\u00A042",
      "42\n",
      "\xC2\x85"
      "42",  // next line
      "\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
      "42",                                // ogham, en quad ... four-per-em
      "42\u2006\u2007\u2008\u2009\u200A",  // six-per-em ... hair space
      "\u2028"
      "42\u2029",  // line and paragraph separators
      "\u202F"
      "42\u205F\u3000",  // narrow, math and ideographic
  };
  for (std::string_view text : spaced) EXPECT_EQ(outcome(integer_from_digits(text)), "42") << text;
  // Blanks may surround the sign and digits together, but the sign must touch the digits; "- 1" is
  // refused below.
  EXPECT_EQ(outcome(integer_from_digits("\u3000-42\u00A0")), "-42");
}

TEST(IntegerRule, RefusesTextThatIsNotAnOptionalSignAndDigits) {
  // Each refused text is quoted whole in the error. Blanks only, lone or doubled signs, inner
  // blanks, decimal points, exponents, separators, hex, and digits outside ASCII all fail, as do
  // characters that are not white space.
  const std::string_view refused[] = {
      "",
      "   ",
      "\u00A0",
      "+",
      "-",
      "+-1",
      "--1",
      "1 2",
      "- 1",
      "12a",
      "1e3",
      "4.0",
      "1_000",
      "1,000",
      "0x10",
      "\xD9\xA1\xD9\xA2",  // Arabic-Indic one and two
      "\uFF11",            // fullwidth one
      "\u200B"
      "42",        // zero width space is not white space
      "42\u00AD",  // soft hyphen neither
  };
  for (std::string_view text : refused) {
    EXPECT_EQ(outcome(integer_from_digits(text)),
              "error: \"" + std::string(text) + "\" is not a whole number")
        << text;
  }
}

TEST(IntegerRule, RefusesOtherKindsOfContent) {
  // For values that are neither numbers nor strings, the error names the JSON kind found and ends
  // with this shared tail.
  const char* expected = ", expected a whole number, or its digits in a string";
  struct Case {
    const char* json;
    const char* found;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"[1]", "sequence"},
      {R"({"n":1})", "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(integer_from_json(parsed_value(c.json))),
              std::string("error: invalid type: ") + c.found + expected)
        << c.json;
  }
}

TEST(ValueWriter, WritesTypeThenValue) {
  struct Case {
    Value value;
    const char* json;
  };
  // Integers follow the rule. Reals in these cases always carry a point or exponent (5.0, 1e+21,
  // 1e-7) and keep negative zero, while non-finite reals become null. Text is escaped. A blob's
  // byte count stays a number even past 2^53.
  const Case cases[] = {
      {Null{}, R"({"type":"Null"})"},
      {std::int64_t{42}, R"({"type":"Integer","value":42})"},
      {kInt64Max, R"({"type":"Integer","value":"9223372036854775807"})"},
      {-9007199254740992, R"({"type":"Integer","value":"-9007199254740992"})"},
      {12.5, R"({"type":"Real","value":12.5})"},
      {5.0, R"({"type":"Real","value":5.0})"},
      {-0.0, R"({"type":"Real","value":-0.0})"},
      {1e21, R"({"type":"Real","value":1e+21})"},
      {1e-7, R"({"type":"Real","value":1e-7})"},
      {kInfinity, R"({"type":"Real","value":null})"},
      {-kInfinity, R"({"type":"Real","value":null})"},
      {std::nan(""), R"({"type":"Real","value":null})"},
      {std::string("a\"b\\c\n"), R"({"type":"Text","value":"a\"b\\c\n"})"},
      {std::string(), R"({"type":"Text","value":""})"},
      {BlobSummary{1200, "1200 bytes"},
       R"({"type":"Blob","value":{"bytes":1200,"summary":"1200 bytes"}})"},
      // The blob's length is a count, never a digit string.
      {BlobSummary{9007199254740993, "big"},
       R"({"type":"Blob","value":{"bytes":9007199254740993,"summary":"big"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.value), c.json) << c.json;
}

TEST(LiteralReader, ReadsBothFormsAndRefusesEverythingElse) {
  // Shared message tails: one for input of the wrong shape, one for an unknown tag.
  const std::string literal_expected = ", expected adjacently tagged enum Literal";
  const std::string unknown = ", expected one of `Null`, `Integer`, `Real`, `Text`";
  struct Case {
    const char* json;
    std::string want;
  };
  // The object form takes type and value in either order and ignores extra keys, and the array
  // form is tag then value. Null must have no value or a null one. Integer values go through
  // integer_from_json and are then written canonically, so "42" becomes 42. The tag may also be a
  // one-key map with a null value. Blob is written but never read.
  const Case cases[] = {
      // Null in every accepted spelling.
      {R"({"type":"Null"})", R"({"type":"Null"})"},
      {R"({"type":"Null","value":null})", R"({"type":"Null"})"},
      {R"({"value":null,"type":"Null"})", R"({"type":"Null"})"},
      {R"(["Null",null])", R"({"type":"Null"})"},
      {R"(["Null"])", "error: invalid length 1" + literal_expected},
      {R"({"type":"Null","value":0})",
       "error: invalid type: integer `0`, expected unit variant Literal::Null"},
      {R"(["Null",false])",
       "error: invalid type: boolean `false`, expected unit variant Literal::Null"},

      // Integers follow the rule; the writer re-applies it to the value read.
      {R"({"type":"Integer","value":1,"note":"x"})", R"({"type":"Integer","value":1})"},
      {R"({"value":-7,"type":"Integer"})", R"({"type":"Integer","value":-7})"},
      {R"({"type":"Integer","value":"42"})", R"({"type":"Integer","value":42})"},
      {R"({"type":"Integer","value":"9007199254740993"})",
       R"({"type":"Integer","value":"9007199254740993"})"},
      {R"(["Integer","-9223372036854775808"])",
       R"({"type":"Integer","value":"-9223372036854775808"})"},
      {R"({"type":"Integer","value":9007199254740993})",
       "error: 9007199254740993 is too large to send as a number; send its digits in a string"},
      {R"({"type":"Integer","value":2.5})",
       "error: 2.5 is not a whole number a double holds exactly"},
      {R"({"type":"Integer","value":"2.5"})", R"(error: "2.5" is not a whole number)"},
      {R"({"type":"Integer","value":null})",
       "error: invalid type: null, expected a whole number, or its digits in a string"},
      {R"({"type":"Integer"})", "error: missing field `value`"},

      // Reals take any number.
      {R"({"type":"Real","value":2})", R"({"type":"Real","value":2.0})"},
      {R"({"type":"Real","value":-3})", R"({"type":"Real","value":-3.0})"},
      {R"({"type":"Real","value":18446744073709551615})",
       R"({"type":"Real","value":18446744073709552000.0})"},
      {R"(["Real",1e300])", R"({"type":"Real","value":1e+300})"},
      {R"({"type":"Real","value":"2"})", R"(error: invalid type: string "2", expected f64)"},
      {R"({"type":"Real","value":null})", "error: invalid type: null, expected f64"},
      {R"({"type":"Real"})", "error: missing field `value`"},

      {R"({"type":"Text","value":""})", R"({"type":"Text","value":""})"},
      {R"(["Text","a\"b"])", R"({"type":"Text","value":"a\"b"})"},
      {R"({"type":"Text","value":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"type":"Text","value":["a"]})", "error: invalid type: sequence, expected a string"},
      {R"({"type":"Text"})", "error: missing field `value`"},

      // The tag.
      {R"({"value":1})", "error: missing field `type`"},
      {R"({})", "error: missing field `type`"},
      {R"({"type":"integer","value":1})", "error: unknown variant `integer`" + unknown},
      {R"({"type":"Blob","value":{"bytes":3,"summary":"3 bytes"}})",
       "error: unknown variant `Blob`" + unknown},
      {R"({"type":"","value":1})", "error: unknown variant ``" + unknown},
      {R"({"type":{"Integer":null},"value":"12"})", R"({"type":"Integer","value":12})"},
      {R"({"type":{"Null":null}})", R"({"type":"Null"})"},
      {R"({"type":{"Integer":1},"value":1})", "error: invalid type: integer `1`, expected unit"},
      {R"({"type":{"Bogus":1},"value":1})", "error: unknown variant `Bogus`" + unknown},
      {R"({"type":{},"value":1})", "error: invalid value: map, expected map with a single key"},
      {R"({"type":{"Null":null,"Text":null}})",
       "error: invalid value: map, expected map with a single key"},
      {R"({"type":5,"value":1})", "error: invalid type: integer `5`, expected string or map"},
      {R"({"type":["Integer"],"value":1})",
       "error: invalid type: sequence, expected string or map"},
      {R"({"type":null})", "error: invalid type: null, expected string or map"},

      // The array form.
      {R"([])", "error: invalid length 0" + literal_expected},
      {R"([5,1])", "error: invalid type: integer `5`, expected variant identifier"},
      {R"([{"Integer":null},1])", "error: invalid type: map, expected variant identifier"},
      {R"(["Blob"])", "error: unknown variant `Blob`" + unknown},
      {R"(["Integer"])", "error: invalid length 1" + literal_expected},
      {R"(["Integer",1,2])", "error: invalid length 3, expected fewer elements in array"},
      {R"(["Integer","x",2])", R"(error: "x" is not a whole number)"},

      // Neither an object nor an array.
      {"null", "error: invalid type: null" + literal_expected},
      {"5", "error: invalid type: integer `5`" + literal_expected},
      {"2.5", "error: invalid type: floating point `2.5`" + literal_expected},
      {R"("Null")", R"(error: invalid type: string "Null")" + literal_expected},
      {"true", "error: invalid type: boolean `true`" + literal_expected},
  };
  // Every case goes through read_literal and is compared as one string, so the wording of errors
  // is pinned as well.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_literal(parsed_value(c.json))), c.want) << c.json;
}

TEST(LiteralReader, EachFormReaderRefusesTheOtherKind) {
  // Each form reader takes only its own form and refuses the other with the same shape message
  // read_literal gives for wrong kinds.
  EXPECT_EQ(outcome(literal_from_object(parsed_value(R"(["Null",null])"))),
            "error: invalid type: sequence, expected adjacently tagged enum Literal");
  EXPECT_EQ(outcome(literal_from_array(parsed_value(R"({"type":"Null"})"))),
            "error: invalid type: map, expected adjacently tagged enum Literal");
}

TEST(LiteralReader, ReadsBackWhatTheWriterWrote) {
  // Covers both sides of the 2^53 boundary, the 64-bit extremes, a very small real, the largest
  // finite double, and text with a multibyte UTF-8 sequence, quotes, a backslash and a control
  // byte.
  const std::vector<Literal> literals = {
      Null{},
      std::int64_t{0},
      std::int64_t{-9007199254740991},
      std::int64_t{9007199254740992},
      kInt64Min,
      kInt64Max,
      0.1,
      -2.5e-300,
      1.7976931348623157e308,
      std::string("\xE2\x82\xAC \"quoted\" \\ \x01"),
  };
  for (const Literal& literal : literals) {
    const std::string json = to_json(literal);
    const auto back = read_literal(parsed_value(json));
    ASSERT_TRUE(back.has_value()) << json << ": " << back.error();
    EXPECT_EQ(*back, literal) << json;
  }
}

TEST(LiteralReader, KeepsTheSignOfNegativeZero) {
  // == cannot tell -0.0 from 0.0, so signbit checks that reading kept the sign.
  const auto read = read_literal(parsed_value(R"({"type":"Real","value":-0.0})"));
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(std::holds_alternative<double>(*read));
  EXPECT_TRUE(std::signbit(std::get<double>(*read)));
}

}  // namespace
}  // namespace quillet::wire
