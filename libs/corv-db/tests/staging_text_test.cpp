/*
 * Tests how values, declared column types and staged changes become text. literal_text gives the
 * reader-facing form and literal_sql the form placed in SQL. canonical_type picks out an accepted
 * type word, and change_sentence gives one sentence per change kind. Each test runs a table of
 * cases through the function, streaming the other form of the case so a failure shows which row it
 * came from.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "corv/db/staging_text.hpp"
#include "staging_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;

// NULL reads as "empty" in a sentence and as NULL in SQL. Text gets curly quotes in the sentence,
// and single quotes with each inner quote doubled in SQL, e.g. O'Brien becomes 'O''Brien'. Reals
// are written in full decimal without an exponent, e.g. 1.5e-7 as 0.00000015. The literal
// 9007199254740993.0 cannot be held by a double and rounds to 9007199254740992, which is the text
// expected.
TEST(ValueTexts, ForASentenceAndAsSql) {
  struct Case {
    Literal value;
    std::string sentence;
    std::string sql;
  };
  const Case cases[] = {
      {Null{}, "empty", "NULL"},
      {I{0}, "0", "0"},
      {I{-42}, "-42", "-42"},
      {I{1000000}, "1000000", "1000000"},
      {kMax, "9223372036854775807", "9223372036854775807"},
      {kMin, "-9223372036854775808", "-9223372036854775808"},
      {2.5, "2.5", "2.5"},
      {3.0, "3", "3"},
      {-0.0, "-0", "-0"},
      {0.1, "0.1", "0.1"},
      {1e21, "1000000000000000000000", "1000000000000000000000"},
      {1.5e-7, "0.00000015", "0.00000015"},
      {-123.456, "-123.456", "-123.456"},
      {9007199254740993.0, "9007199254740992", "9007199254740992"},
      {5e-324, "0." + std::string(323, '0') + "5", "0." + std::string(323, '0') + "5"},
      // Large reals are not exact decimals: the shortest digits, then zeros.
      {1e23, "1" + std::string(23, '0'), "1" + std::string(23, '0')},
      {-3e24, "-3" + std::string(24, '0'), "-3" + std::string(24, '0')},
      {123456789012345680000.0, "123456789012345680000", "123456789012345680000"},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0'),
       "17976931348623157" + std::string(292, '0')},
      // Never sent by the page; written as SQLite stores them when bound.
      {std::numeric_limits<double>::quiet_NaN(), "empty", "NULL"},
      {std::numeric_limits<double>::infinity(), "infinity", "9e999"},
      {-std::numeric_limits<double>::infinity(), "-infinity", "-9e999"},
      {Text("Ann"), "\u201CAnn\u201D", "'Ann'"},
      {Text(""), "\u201C\u201D", "''"},
      {Text("O'Brien"), "\u201CO'Brien\u201D", "'O''Brien'"},
      {Text("say \"hi\""), "\u201Csay \"hi\"\u201D", "'say \"hi\"'"},
      {Text("''"), "\u201C''\u201D", "''''''"},
      {Text("a?b\\n"), "\u201Ca?b\\n\u201D", "'a?b\\n'"},
      {Text("Zo\u00EB \u65E5\u672C"), "\u201CZo\u00EB \u65E5\u672C\u201D",
       "'Zo\u00EB \u65E5\u672C'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(literal_text(c.value), c.sentence) << c.sql;
    EXPECT_EQ(literal_sql(c.value), c.sql) << c.sentence;
  }
}

// Each real's SQL text must carry no exponent and must parse back through strtod to the very same
// double. So the plain decimal form loses no digits: 0.1 + 0.2 must keep enough digits to differ
// from 0.3, and 1e-300 is written out in full.
TEST(ValueTexts, EveryRealReadsBackToItself) {
  const double reals[] = {0.1 + 0.2,
                          1.0 / 3.0,
                          123456789.125,
                          1e-300,
                          1.7976931348623157e308,
                          -2.2250738585072014e-308,
                          6.02214076e23};
  for (double r : reals) {
    const std::string text = literal_sql(r);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), r) << text;
  }
}

// Exactly eight words are accepted: TEXT, INTEGER, REAL, NUMERIC, BLOB, DATE, DATETIME and
// BOOLEAN. They match in any ASCII case after trimming white space, Unicode spaces included. Extra
// words, parentheses, other spellings and blank text all give nullopt. A trailing broken UTF-8
// byte is not trimmed, so "TEXT\xC2" fails.
TEST(CanonicalType, OnlyTheEightWordsWhateverTheirCaseAndSpacing) {
  struct Case {
    std::string declared;
    std::optional<std::string_view> canonical;
  };
  const Case cases[] = {
      {"TEXT", "TEXT"},
      {"integer", "INTEGER"},
      {"  integer  ", "INTEGER"},
      {"Integer", "INTEGER"},
      {"real", "REAL"},
      {"Numeric", "NUMERIC"},
      {"blob", "BLOB"},
      {"\tdate\n", "DATE"},
      {"DateTime", "DATETIME"},
      {"Boolean", "BOOLEAN"},
      {"\u00A0text\u3000", "TEXT"},  // no-break space and ideographic space
      {"\u2003REAL\u2029", "REAL"},  // em space and paragraph separator
      {"INT", std::nullopt},
      {"VARCHAR(20)", std::nullopt},
      {"DOUBLE", std::nullopt},
      {"TEXT NOT NULL", std::nullopt},
      {"INTEGER PRIMARY KEY", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"t\u0131me", std::nullopt},   // a dotless i is no ASCII letter
      {"\u200Btext", std::nullopt},  // a zero-width space is not white space
      {"TEXT\xC2", std::nullopt},    // a broken byte at the end stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_type(c.declared), c.canonical) << c.declared;
  }
}

// Table, column and key names are used verbatim, spaces included. An Insert lists at most three
// column/value pairs, pairing only as far as the shorter list goes. It adds the colon only when at
// least one pair exists, and the ellipsis only when there are more than three columns.
TEST(ChangeSentence, OneFormatPerKind) {
  struct Case {
    Change change;
    std::string sentence;
  };
  const Case cases[] = {
      {update("people", "id", I{7}, "name", Text("Ann")),
       "Change name to \u201CAnn\u201D in people, row id 7"},
      {update("people", "id", I{7}, "name", Null{}), "Change name to empty in people, row id 7"},
      {update("my table", "code", Text("O'Brien"), "n\"ame", 2.0),
       "Change n\"ame to 2 in my table, row code \u201CO'Brien\u201D"},
      {update(" t ", " k ", -0.0, " c ", kMin),
       "Change  c  to -9223372036854775808 in  t , row  k  -0"},
      {Insert{"t", {"a", "b", "c"}, {I{1}, I{2}, I{3}}}, "Add a row to t: a 1, b 2, c 3"},
      {Insert{"t", {"a", "b", "c", "d"}, {I{1}, I{2}, I{3}, I{4}}},
       "Add a row to t: a 1, b 2, c 3, \u2026"},
      {Insert{"t", {}, {}}, "Add a row to t"},
      {Insert{"t", {"a"}, {}}, "Add a row to t"},
      {Insert{"t", {}, {I{1}}}, "Add a row to t"},
      {Insert{"t", {"a", "b"}, {Text("x")}}, "Add a row to t: a \u201Cx\u201D"},
      // The mark follows the number of columns, not of values.
      {Insert{"t", {"a", "b", "c", "d"}, {I{1}}}, "Add a row to t: a 1, \u2026"},
      {Insert{"t", {"a", "b"}, {I{1}, I{2}, I{3}, I{4}}}, "Add a row to t: a 1, b 2"},
      {Insert{"t", {"a"}, {Null{}}}, "Add a row to t: a empty"},
      {Delete{"people", {"id", I{7}}}, "Delete the row id 7 from people"},
      {Delete{"people", {"email", Text("a@b")}},
       "Delete the row email \u201Ca@b\u201D from people"},
      {AddColumn{"people", "born", "  date  ", false, std::nullopt},
       "Add the column born to people (date)"},
      {AddColumn{"people", "born", "VARCHAR(20)", false, Literal(I{0})},
       "Add the column born to people, filled with 0"},
      {AddColumn{"people", "born", "DateTime", true, Literal(Text("now"))},
       "Add the column born to people (datetime), filled with \u201Cnow\u201D"},
      {AddColumn{"people", "born", "", false, Literal(Null{})},
       "Add the column born to people, filled with empty"},
      {CreateTable{"pets", {{"id", "INTEGER", false, true}, {"name", "TEXT", true, false}}},
       "Create the table pets with columns id, name"},
      {CreateTable{"pets", {}}, "Create the table pets with columns "},
      {CreateTable{" pets ", {{" id ", "", false, false}}},
       "Create the table  pets  with columns  id "},
  };
  for (const auto& c : cases) EXPECT_EQ(change_sentence(c.change), c.sentence);
}

}  // namespace
}  // namespace corv::db
