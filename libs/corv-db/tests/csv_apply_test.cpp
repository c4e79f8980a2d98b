/*
 * Tests the CSV import path against an in-memory SQLite database. One part checks how a single
 * text field becomes a null, integer, real or text value according to a column's declared type.
 * The other checks how insert_csv_rows and create_and_fill_table write converted records. Each
 * fixture test starts from table t built by memory_db and reads results back through typed_rows.
 * It checks that sqlite3_get_autocommit returns 1 afterwards, so no transaction is left open.
 * Failures are compared as the exact sentences db_error_text produces, and a failing import must
 * leave the row count and table list unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corv/db/csv_import.hpp"
#include "corv/db/schema.hpp"
#include "csv_test_support.hpp"

namespace corv::db {
namespace {

using testing::memory_db;
using testing::typed_rows;
using Rows = std::vector<std::string>;

// Flattens csv_text_to_value's result into one string so each case can be a single expected
// literal: an error becomes "refused: " plus its sentence, and each value gets a type prefix.
// Reals go through std::to_string, which prints six decimals, so 12.5 reads "real 12.500000".
std::string converted(std::string_view field, std::string_view type) {
  auto value = csv_text_to_value(field, type);
  if (!value) return "refused: " + value.error();
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>)
          return "null";
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return "integer " + std::to_string(v);
        else if constexpr (std::is_same_v<T, double>)
          return "real " + std::to_string(v);
        else
          return "text [" + std::string(v) + "]";
      },
      *value);
}

TEST(CsvTextToValue, ByDeclaredType) {
  // An empty field is null for any type, even NOT NULL and BLOB. Integer types trim spaces and
  // accept a plus sign, but refuse an all-space field and 9223372036854775808, one past the int64
  // maximum. POINT and FLOATING POINT are read as integer types. NUMERIC keeps whole numbers as
  // integers and refuses those too large, while DECIMAL(10,2) stays text. Other or empty type
  // names keep the field verbatim, spaces included.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"", "INTEGER NOT NULL", "null"},
      {"", "BLOB", "null"},
      {"12", "int", "integer 12"},
      {" 7 ", "INTEGER", "integer 7"},
      {"+7", "BIGINT", "integer 7"},
      {"12a", "INTEGER", "refused: \"12a\" is not a whole number"},
      {"  ", "INTEGER", "refused: \"  \" is not a whole number"},
      {"9223372036854775808", "INTEGER", "refused: \"9223372036854775808\" is not a whole number"},
      {"1.5", "POINT", "refused: \"1.5\" is not a whole number"},
      {"1.5", "FLOATING POINT", "refused: \"1.5\" is not a whole number"},
      {"12", "NUMERIC", "integer 12"},
      {"12.5", "NUMERIC", "real 12.500000"},
      {"99999999999999999999", "NUMERIC",
       "refused: \"99999999999999999999\" is a whole number too large to keep without rounding"},
      {"abc", "NUMERIC", "refused: \"abc\" is not a number"},
      {"inf", "NUMERIC(10,2)", "real inf"},
      {"1.5", "DECIMAL(10,2)", "text [1.5]"},
      {"1e3", "DOUBLE PRECISION", "real 1000.000000"},
      {"12", "REAL", "real 12.000000"},
      {"x", "REAL", "refused: \"x\" is not a number"},
      {"x", "BLOB", "refused: a blob cannot be read from a CSV"},
      {" x ", "TEXT", "text [ x ]"},
      {"  ", "TEXT", "text [  ]"},
      {"true", "BOOLEAN", "text [true]"},
      {"2024-01-01", "DATE", "text [2024-01-01]"},
      {"abc", "VARCHAR(20)", "text [abc]"},
      {"abc", "", "text [abc]"},
      // What does not print is shown escaped.
      {std::string("a\"\\\t\r\n\0b", 8), "INT",
       "refused: \"a\\\"\\\\\\t\\r\\n\\0b\" is not a whole number"},
      {"\x7F\xE2\x80\x8B", "INT", "refused: \"\\u{7f}\\u{200b}\" is not a whole number"},
      {"\xC3\xA9", "INT", "refused: \"\xC3\xA9\" is not a whole number"},
  };
  // Streaming the field and type names the failing case, since every case reports from this one
  // line.
  for (const auto& [field, type, outcome] : cases) {
    EXPECT_EQ(converted(field, type), outcome) << field << " as " << type;
  }
}

// Each test gets a fresh table t. id is an INTEGER PRIMARY KEY, so when the CSV leaves it out it
// is numbered from 1. code is UNIQUE, and note is NOT NULL with the default 'none', which fills it
// when the CSV has no note column.
class InsertRows : public ::testing::Test {
 protected:
  OpenDb db = memory_db(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, code TEXT UNIQUE, qty INTEGER, price REAL, "
      "note TEXT NOT NULL DEFAULT 'none');");
  sqlite3* c() { return db.connection.get(); }
  // Turns either outcome into one comparable string: a count becomes "wrote N", an error its
  // db_error_text sentence.
  std::string failure(const std::expected<std::uint64_t, DbError>& result) {
    return result ? "wrote " + std::to_string(*result) : db_error_text(result.error());
  }
};

TEST_F(InsertRows, WritesConvertedValuesInOneGo) {
  // Columns are matched by header name, so the order qty, code, price need not follow the table's.
  // The result shows " 3" trimmed to 3 and an empty qty stored as null. It also shows "b " kept
  // with its space in the TEXT column and "1e1" read as real 10.0.
  auto written =
      insert_csv_rows(db, "t", {{"qty", "code", "price"}, {" 3", "a", "2"}, {"", "b ", "1e1"}});
  ASSERT_TRUE(written.has_value()) << db_error_text(written.error());
  EXPECT_EQ(*written, 2u);
  EXPECT_EQ(typed_rows(c(), "SELECT id, code, qty, price, note FROM t ORDER BY id"),
            (Rows{"integer:1|text:a|integer:3|real:2.0|text:none",
                  "integer:2|text:b |null|real:10.0|text:none"}));
  // Autocommit back at 1 shows the insert closed its own transaction.
  EXPECT_EQ(sqlite3_get_autocommit(c()), 1);
}

TEST_F(InsertRows, AllOrNothing) {
  const std::vector<std::pair<CsvRecords, std::string>> cases = {
      {{{"code", "qty"}, {"a", "1"}, {"b", "12a"}},
       "line 3, column qty: \"12a\" is not a whole number"},
      {{{"code"}, {"x"}, {"y"}, {"x"}},
       "code must be unique in t: another row already has that value"},
      {{{"code", "note"}, {"x", ""}}, "note in t cannot be empty"},
      {{{"code", "nope"}, {"x", "1"}},
       "t has no column called nope. Nothing is matched by position, because putting the right "
       "values in the wrong columns is the one mistake an import must not make."},
  };
  for (const auto& [records, sentence] : cases) {
    EXPECT_EQ(failure(insert_csv_rows(db, "t", records)), sentence);
    EXPECT_EQ(typed_rows(c(), "SELECT count(*) FROM t"), Rows{"integer:0"});
    EXPECT_EQ(sqlite3_get_autocommit(c()), 1) << "a transaction was left open";
  }
  // After the clash is gone, the same records go in.
  const CsvRecords clean{{"code"}, {"x"}, {"y"}};
  EXPECT_EQ(failure(insert_csv_rows(db, "t", clean)), "wrote 2");
}

TEST_F(InsertRows, ReadOnlyDatabaseWritesNothing) {
  // Marking the handle read-only refuses both entry points; the sqlite_master check shows
  // create_and_fill_table did not even create table n.
  db.read_only = ReadOnlyReason::OpenedForBrowsing;
  auto result = insert_csv_rows(db, "t", {{"code"}, {"x"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<DbError::ReadOnly>(result.error().kind));
  auto made = create_and_fill_table(db, "CREATE TABLE n (a)", "n", {{"a"}});
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(typed_rows(c(), "SELECT count(*) FROM sqlite_master WHERE name = 'n'"),
            Rows{"integer:0"});
}

TEST_F(InsertRows, NewTableFilledOrDropped) {
  // The query that follows shows the planned table gains an id column numbered from 1, and " city"
  // becomes a column named city.
  const CsvRecords records{{"name", " city"}, {"a", "b"}};
  auto plan = plan_new_table(c(), "places", records);
  ASSERT_TRUE(plan.has_value());
  auto written = create_and_fill_table(db, plan->create, plan->table, records);
  ASSERT_TRUE(written.has_value()) << db_error_text(written.error());
  EXPECT_EQ(typed_rows(c(), "SELECT id, name, city FROM places"), Rows{"integer:1|text:a|text:b"});

  const CsvRecords bad{{"n"}, {"1"}, {"x"}};
  auto failed = create_and_fill_table(db, "CREATE TABLE \"nums\" (\"n\" INTEGER)", "nums", bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(db_error_text(failed.error()), "line 3, column n: \"x\" is not a whole number");
  EXPECT_EQ(typed_rows(c(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (Rows{"text:places", "text:t"}));

  // A name taken since planning: nothing is made or written.
  auto clash = create_and_fill_table(db, plan->create, plan->table, records);
  // The second call fails because places now exists, and the count of 1 shows the earlier row
  // stayed and nothing was appended.
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(typed_rows(c(), "SELECT count(*) FROM places"), Rows{"integer:1"});
}

}  // namespace
}  // namespace corv::db
