/*
 * Tests the CSV import planning layer: how header names are normalised and matched to table
 * columns, how plans are made for an existing table or a new one, and how a column's type is
 * inferred from its values. The planning tests each start from their own in-memory SQLite schema,
 * built by memory_db. Each planning call takes the raw connection, a table name or name stem, and
 * CsvRecords whose first record is the header row. The result is either a plan carrying a sentence
 * for the user or a DbError, and the tests compare its db_error_text word for word. Most tests
 * loop over case tables and attach the input to each failure message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corv/db/csv_import.hpp"
#include "csv_test_support.hpp"

namespace corv::db {
namespace {

using testing::memory_db;
using Names = std::vector<std::string>;
using Suggested = std::vector<std::optional<std::string>>;

// Each input maps to a lower-case form with spaces, underscores, hyphens and brackets removed. An
// input made only of punctuation normalises to the empty string, which the matching cases below
// rely on.
TEST(NormaliseName, SetsCaseSpacesAndPunctuationAside) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"First Name", "firstname"},
      {"first_name", "firstname"},
      {"FIRST-NAME", "firstname"},
      {"E-mail", "email"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e (kg)",
       "gr\xC3\xB6\xC3\x9F"
       "ekg"},
      {"--", ""},
      {"\xE2\x80\x8B"
       "name",
       "name"},                                            // zero-width space
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},            // each sigma on its own: no final form
      {"\xE2\x85\xA2x\xC2\xB2", "\xE2\x85\xB2x\xC2\xB2"},  // Nl and No numbers kept
  };
  // The raw name is streamed into the failure message so a failing case can be told apart inside
  // the loop.
  for (const auto& [name, normal] : cases) EXPECT_EQ(normalise_name(name), normal) << name;
}

// One matching case: the header names in file order, the table's columns, and the expected column
// for each header, with nullopt where no column is offered.
struct MatchCase {
  const char* name;
  Names headers;
  Names columns;
  Suggested suggested;
};

class MatchesHeaders : public ::testing::TestWithParam<MatchCase> {};

// The result has one entry per header, in header order, even when the table has no columns at all.
// The cases pin these rules: a column goes to the first header that matches it, whether exactly or
// by normal form. A later header, even an exact one, then gets nothing. A header whose normal-form
// match is already taken is not tried against another column with the same normal form ("a_" is
// left unused). Two punctuation-only names never match by their shared empty normal form, only
// exactly.
TEST_P(MatchesHeaders, FirstComeFirstServed) {
  EXPECT_EQ(match_header_columns(GetParam().headers, GetParam().columns), GetParam().suggested);
}

INSTANTIATE_TEST_SUITE_P(
    Csv, MatchesHeaders,
    ::testing::Values(
        MatchCase{"by_normal_name",
                  {"Name", "E-Mail", "Zip"},
                  {"name", "email", "zip_code"},
                  {"name", "email", std::nullopt}},
        MatchCase{"exact_then_taken", {"name", "Name"}, {"name"}, {"name", std::nullopt}},
        MatchCase{
            "normal_takes_from_later_exact", {"Name", "name"}, {"name"}, {"name", std::nullopt}},
        MatchCase{"punctuation_only_never_normal", {"--"}, {"__"}, {std::nullopt}},
        MatchCase{"punctuation_only_exact", {"--"}, {"__", "--"}, {"--"}},
        MatchCase{"taken_tries_no_other", {"a", "A"}, {"a", "a_"}, {"a", std::nullopt}},
        MatchCase{"no_columns", {"x", "y"}, {}, {std::nullopt, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// Places has an INTEGER PRIMARY KEY id beside two plain columns, so a file can leave the key to
// the database. View v lets a view be used as a target.
class PlanIntoTable : public ::testing::Test {
 protected:
  OpenDb db = memory_db(
      "CREATE TABLE places (id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
      "CREATE VIEW v AS SELECT name FROM places;");

  std::expected<CsvPlan, DbError> plan(std::string_view table, const CsvRecords& records) {
    return plan_into_table(db.connection.get(), table, records);
  }
  // Folds both outcomes into one string so a single EXPECT_EQ covers them. A plan that succeeds
  // when it should refuse shows up as "planned: " followed by its sentence.
  std::string refusal(std::string_view table, const CsvRecords& records) {
    auto result = plan(table, records);
    if (result) return "planned: " + result->sentence;
    return db_error_text(result.error());
  }
};

// The header is not counted as a row, so three records give 2 rows. Columns keep the header's
// order. Unfilled lists the table's columns that are absent from the header. When it is empty, as
// with a header-only file naming all three columns, that clause is dropped from the sentence.
TEST_F(PlanIntoTable, WordsThePlan) {
  auto result = plan("places", {{"name", "city"}, {"a", "b"}, {"c", "d"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(
      result->sentence,
      "2 row(s) into places, filling name, city. Not in the file, so left to the database: id");
  EXPECT_EQ(result->rows, 2u);
  EXPECT_EQ(result->unfilled, Names{"id"});
  EXPECT_EQ(result->columns, (Names{"name", "city"}));

  auto all = plan("places", {{"city", "id", "name"}});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->sentence, "0 row(s) into places, filling city, id, name");
  EXPECT_TRUE(all->unfilled.empty());
}

TEST_F(PlanIntoTable, RefusesInOrder) {
  const std::vector<std::tuple<std::string, CsvRecords, std::string>> cases = {
      {"nowhere", {{"x"}}, "there is no table called nowhere"},
      {"places", {}, "that file has no header row, so nothing names the columns"},
      {"places",
       {{"Name", "city", " id"}},
       "places has no column called Name,  id. Nothing is matched by position, because putting "
       "the right values in the wrong columns is the one mistake an import must not make."},
      {"places",
       {{"name", "name"}},
       "the header names the column name more than once, and a row has one value for a column. "
       "Nothing was imported."},
      {"places",
       {{"name", "city"}, {"a", "b"}, {"c", "d"}, {"e", "f", "g"}},
       "line 4 has 3 field(s) and the header has 2"},
      {"places", {{"name", "city"}, {"a"}}, "line 2 has 1 field(s) and the header has 2"},
  };
  for (const auto& [table, records, sentence] : cases) EXPECT_EQ(refusal(table, records), sentence);
  // A view has columns too, and plans.
  EXPECT_TRUE(plan("v", {{"name"}}).has_value());
}

// The table Sales_2024 and the index sales_2024_2 both occupy names that the sanitised stem "Sales
// 2024" would produce, so the name picker must skip past both.
class PlanNewTable : public ::testing::Test {
 protected:
  OpenDb db = memory_db("CREATE TABLE Sales_2024 (x); CREATE INDEX sales_2024_2 ON Sales_2024(x);");
  std::expected<NewTablePlan, DbError> plan(std::string_view stem, const CsvRecords& records) {
    return plan_new_table(db.connection.get(), stem, records);
  }
};

// "Sales 2024" becomes sales_2024; with _2 also taken, the result is sales_2024_3. Units holds "3"
// and an empty value, and the empty value does not stop INTEGER. Price holds 9.5 and 12, which
// gives REAL. No header is called id, so an id INTEGER PRIMARY KEY is put first and the sentence
// says so. Header case is kept in the quoted column names.
TEST_F(PlanNewTable, NamesTypesAndWordsTheTable) {
  auto result = plan("Sales 2024",
                     {{"Region", "Units", "Price"}, {"North", "3", "9.5"}, {"South", "", "12"}});
  ASSERT_TRUE(result.has_value()) << db_error_text(result.error());
  // The name and the next one are taken (as a table and an index, in another case).
  EXPECT_EQ(result->table, "sales_2024_3");
  EXPECT_EQ(result->create,
            "CREATE TABLE \"sales_2024_3\" (\"id\" INTEGER PRIMARY KEY, \"Region\" TEXT, \"Units\" "
            "INTEGER, \"Price\" REAL)");
  EXPECT_EQ(result->sentence,
            "A new table sales_2024_3 with Region (text), Units (whole numbers), Price (numbers), "
            "and 2 row(s). An id column is added so each row can be edited");
  EXPECT_EQ(result->rows, 2u);
}

// Stems are lower-cased, and characters other than letters and digits become underscores.
// Surrounding spaces and a trailing underscore do not survive. A leading digit gets the prefix
// "t_", and a stem left with nothing becomes "imported".
TEST_F(PlanNewTable, TableNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024", "t_2024"},         {"---", "imported"},
      {"", "imported"},           {"Caf\xC3\xA9 Menu", "caf__menu"},
      {"  Trimmed  ", "trimmed"}, {"a..b_", "a__b"},
  };
  for (const auto& [stem, name] : cases) {
    auto result = plan(stem, {{"v"}});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->table, name) << stem;
  }
  // The sanitiser called directly, without the fixture's check for taken names.
  EXPECT_EQ(sanitise_table_name("a b\xC3\xA9-1"), "a_b__1");
}

// A header named ID in any case, holding whole numbers, becomes the INTEGER PRIMARY KEY itself,
// keeps its spelling, and no id column is added. An id holding text stays a TEXT column with no
// key added at all. Header names are trimmed, so " city " becomes city. With no data rows, every
// column is TEXT.
TEST_F(PlanNewTable, IdColumns) {
  auto whole = plan("t", {{"ID", "name"}, {"1", "x"}, {"2", "y"}});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->create, "CREATE TABLE \"t\" (\"ID\" INTEGER PRIMARY KEY, \"name\" TEXT)");
  EXPECT_EQ(whole->sentence, "A new table t with ID (whole numbers), name (text), and 2 row(s)");

  auto text = plan("t", {{"name", "id"}, {"x", "A1"}, {"y", "A2"}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->create, "CREATE TABLE \"t\" (\"name\" TEXT, \"id\" TEXT)");

  auto spaced = plan("t", {{" city ", "n"}});
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->create,
            "CREATE TABLE \"t\" (\"id\" INTEGER PRIMARY KEY, \"city\" TEXT, \"n\" TEXT)");
  EXPECT_EQ(spaced->sentence,
            "A new table t with city (text), n (text), and 0 row(s). An id column is added so each "
            "row can be edited");
}

TEST_F(PlanNewTable, Refusals) {
  const std::vector<std::pair<CsvRecords, std::string>> cases = {
      {{}, "that file has no header row, so nothing names the columns"},
      {{{"a", "", "b"}}, "a column in the header row has no name"},
      {{{"a", " \t"}}, "a column in the header row has no name"},
      {{{"Name", " name"}},
       "the header row names the column name more than once, and a table cannot have two "
       "columns with the same name"},
      {{{"a", "b"}, {"1", "2"}, {"1"}}, "line 3 has 1 field(s) and the header has 2"},
  };
  for (const auto& [records, sentence] : cases) {
    auto result = plan("t", records);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(db_error_text(result.error()), sentence);
  }
}

// A column is INTEGER only when every non-blank value, after trimming spaces, is a signed whole
// number that fits in 64 bits. 9223372036854775807 fits; one more falls to REAL. REAL also accepts
// decimal points on either side, exponents, NaN, Infinity and exponents too large to hold. Comma
// decimals, hex, a bare exponent or a lone dot make the column TEXT. So does a column holding only
// blank values.
TEST(InferColumnTypes, ByEveryValue) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"1", "+2", "-3"}, "INTEGER"},
      {{"1", "2.5"}, "REAL"},
      {{"1e3"}, "REAL"},
      {{"9223372036854775807"}, "INTEGER"},
      {{"9223372036854775808"}, "REAL"},
      {{"NaN"}, "REAL"},
      {{"-Infinity", ".5", "5."}, "REAL"},
      {{"1e999"}, "REAL"},
      {{"1,5"}, "TEXT"},
      {{"", " "}, "TEXT"},
      {{" 7 ", ""}, "INTEGER"},
      {{"1", "x"}, "TEXT"},
      {{"e5"}, "TEXT"},
      {{"1e"}, "TEXT"},
      {{"."}, "TEXT"},
      {{"0x10"}, "TEXT"},
  };
  // Each case becomes a header "h" followed by one single-field record per value, and the first
  // value labels any failure.
  for (const auto& [values, type] : cases) {
    CsvRecords records;
    records.add_field("h");
    records.end_record();
    for (const auto& v : values) {
      records.add_field(v);
      records.end_record();
    }
    EXPECT_EQ(infer_column_types(records, 1), std::vector<std::string>{type}) << values[0];
  }
}

}  // namespace
}  // namespace corv::db
