/*
 * Tests read_csv, which turns CSV text into CsvRecords or returns an error sentence as a string.
 * ReadsRecords compares to_lists against nested vectors, one inner vector per record, covering
 * line endings, delimiter choice, quoting, blank lines and byte order marks. RefusesText pins the
 * exact refusal sentences and their character positions. The remaining tests check that the byte
 * order mark never reaches the first field, that very wide and very long inputs are read, and that
 * the memory bound passed as a second argument is enforced and reported by csv_too_large.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corv/db/csv_records.hpp"

namespace corv::db {
namespace {

using Lists = std::vector<std::vector<std::string>>;

// One reading case: a name for the generated test, the raw text, and the records expected from it.
struct ReadCase {
  const char* name;
  std::string text;
  Lists records;
};

class ReadsRecords : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsRecords, AsTheFileHoldsThem) {
  auto records = read_csv(GetParam().text);
  ASSERT_TRUE(records.has_value()) << records.error();
  EXPECT_EQ(records->to_lists(), GetParam().records);
}

// Prepended once or twice in the cases to check that leading marks are dropped before any field is
// read.
const std::string kBom = "\xEF\xBB\xBF";

// The cases pin these rules. The delimiter is a comma unless the first record has no comma but has
// a semicolon or tab. Commas inside quotes do not count, and that first record may span a quoted
// line end. CRLF, LF and a lone CR each end a record. Empty lines are skipped, but a line of
// spaces or of one delimiter is a record. Text after a closing quote is appended to the field.
// Spaces are kept, and a NUL byte survives, which is why those strings are built with explicit
// lengths.
INSTANTIATE_TEST_SUITE_P(
    Csv, ReadsRecords,
    ::testing::Values(
        ReadCase{"crlf", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        ReadCase{"lf_no_last_end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        ReadCase{"cr_alone", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        ReadCase{"semicolon_when_no_comma", "a;b\n1,5;2", {{"a", "b"}, {"1,5", "2"}}},
        ReadCase{"tab", "name\tcity\n", {{"name", "city"}}},
        ReadCase{"no_delimiter_is_comma", "single\nx,y", {{"single"}, {"x", "y"}}},
        ReadCase{"quoted_comma_not_counted", "\"x,y\";z\n", {{"x,y", "z"}}},
        ReadCase{"line_end_in_quotes_keeps_first_line", "\"a\nb\",c\n", {{"a\nb", "c"}}},
        ReadCase{"doubled_quotes", "a,\"b \"\"c\"\"\",d", {{"a", "b \"c\"", "d"}}},
        ReadCase{"after_closing_quote", "\"x\"y,z", {{"xy", "z"}}},
        ReadCase{"space_after_closing_quote", "\"x\" ,z", {{"x ", "z"}}},
        ReadCase{"blank_lines_skipped", "a,b\n\n\n1,2\n\n", {{"a", "b"}, {"1", "2"}}},
        ReadCase{"line_of_spaces", "a,b\n \n", {{"a", "b"}, {" "}}},
        ReadCase{"line_of_delimiter", "a\n,\n", {{"a"}, {"", ""}}},
        ReadCase{"empty_quoted", "a\n\"\"\n", {{"a"}, {""}}},
        ReadCase{"byte_order_marks", kBom + kBom + "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        ReadCase{"spaces_kept", "a , b", {{"a ", " b"}}}, ReadCase{"empty", "", {}},
        ReadCase{"only_line_ends", "\r\n\n\r", {}}, ReadCase{"only_marks", kBom, {}},
        ReadCase{"ragged_rows", "a,b\n1\n1,2,3", {{"a", "b"}, {"1"}, {"1", "2", "3"}}},
        ReadCase{"multibyte",
                 "n\xC3\xA4me,\xE2\x82\xAC\n\"\xC3\xBC,\",x",
                 {{"n\xC3\xA4me", "\xE2\x82\xAC"}, {"\xC3\xBC,", "x"}}},
        ReadCase{"nul_kept",
                 std::string("a\n1\0"
                             "2",
                             5),
                 {{"a"},
                  {std::string("1\0"
                               "2",
                               3)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One refusal case: the name of the generated test, the input, and the exact sentence read_csv
// must return.
struct FailCase {
  const char* name;
  std::string text;
  std::string error;
};

class RefusesText : public ::testing::TestWithParam<FailCase> {};

TEST_P(RefusesText, WithItsSentence) {
  auto records = read_csv(GetParam().text);
  ASSERT_FALSE(records.has_value());
  EXPECT_EQ(records.error(), GetParam().error);
}

// Positions count from 0 and include line ends and quotes. In "\"a\"\"\",b\nc\"" the characters
// run through " a " " " , b, a line end and c to the stray quote at 9. A quote opened and never
// closed is refused at the end, even when it is the whole file.
INSTANTIATE_TEST_SUITE_P(
    Csv, RefusesText,
    ::testing::Values(FailCase{"quote_in_field", "x\"y,z",
                               "a quote in the middle of a field, at character 1"},
                      FailCase{"space_before_quote", " \"x\",y",
                               "a quote in the middle of a field, at character 1"},
                      // Positions count characters after the marks, not bytes.
                      FailCase{"counts_characters", kBom + "\xC3\xA4\xE2\x82\xAC,\"q\"\n\xC3\xB6\"",
                               "a quote in the middle of a field, at character 8"},
                      FailCase{"after_quoted_rows", "\"a\"\"\",b\nc\"",
                               "a quote in the middle of a field, at character 9"},
                      FailCase{"open_at_end", "\"a,b\nc", "the file ends inside a quoted value"},
                      FailCase{"lone_quote", "\"", "the file ends inside a quoted value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stripping the mark must yield records equal to those of the same text without it, so a lookup by
// header name finds "id".
TEST(CsvReader, ByteOrderMarkDoesNotReachTheFirstName) {
  auto with = read_csv(kBom + "id,name\n1,x");
  auto without = read_csv("id,name\n1,x");
  ASSERT_TRUE(with && without);
  EXPECT_EQ(*with, *without);
  EXPECT_EQ(with->field(0, 0), "id");
}

// 10000 fields on one line and a single quoted field of 5,000,000 bytes are both read whole.
TEST(CsvReader, WideAndLongInputs) {
  std::string wide;
  for (int i = 0; i < 10000; ++i) wide += (i ? ",c" : "c") + std::to_string(i);
  auto records = read_csv(wide + "\n");
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(records->width(0), 10000u);
  EXPECT_EQ(records->field(0, 9999), "c9999");

  const std::string big(5'000'000, 'x');
  auto one = read_csv("a\n\"" + big + "\"\n");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->field(1, 0).size(), big.size());
}

// The second argument bounds the memory used. A thousand one-character records fit in 100000 but
// not in 4000, because each field also costs its offsets. A single 5000-byte field exceeds 4000 on
// its own. For kCsvMemoryLimit, the refusal sentence mentions 2048 MB.
TEST(CsvReader, RefusesWhatWouldNotFitItsMemoryBound) {
  // Short fields cost their offsets as well as their text.
  std::string many = "a\n";
  for (int i = 0; i < 1000; ++i) many += "1\n";
  EXPECT_TRUE(read_csv(many, 100'000).has_value());
  auto refused = read_csv(many, 4000);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), csv_too_large(4000));
  EXPECT_FALSE(read_csv(std::string(5000, 'x'), 4000).has_value());
  EXPECT_NE(csv_too_large(kCsvMemoryLimit).find("2048 MB"), std::string::npos);
}

TEST(CsvReader, HoldsLittleMoreThanTheFile) {
  std::string text = "a,b,c,d\n";
  while (text.size() < 1'000'000) text += "1234,\"x, y\",abcdef,3.25\n";
  // The size is taken before text is moved into read_csv, because a moved-from string cannot be
  // measured.
  const std::size_t size = text.size();
  auto records = read_csv(std::move(text));
  ASSERT_TRUE(records.has_value());
  EXPECT_LT(records->memory(), size * 3);
}

}  // namespace
}  // namespace corv::db
