/*
 * Tests the CSV export. csv_quote and csv_field_text turn single values into fields. query_to_csv
 * runs one statement on a connection, writes a header line and then one line per row through a
 * ByteWriter. It returns counts of rows, of blobs written as descriptions and of geometries
 * written as WKT. The Export fixture builds tables in an in-memory database and gathers output in
 * a StringWriter, whose text grows across runs and must be cleared between them. Refused
 * statements, unbound parameters and failing writers are checked for what they leave written and
 * which error kind comes back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "corv/db/csv_export.hpp"
#include "corv/db/csv_import.hpp"
#include "corv/db/csv_records.hpp"
#include "csv_test_support.hpp"
#include "test_support/geometry_blobs.hpp"

namespace corv::db {
namespace {

using testing::memory_db;

// Appends every write to text and never fails, so a test can compare the whole output at once.
struct StringWriter : ByteWriter {
  std::string text;
  std::expected<void, DbError> write(std::string_view bytes) override {
    text += bytes;
    return {};
  }
};

// Fails every write, so a test can see which error the export returns when its writer refuses
// bytes.
struct FailingWriter : ByteWriter {
  std::expected<void, DbError> write(std::string_view) override {
    return std::unexpected(io_error(28));
  }
};

TEST(CsvFields, QuoteAndValues) {
  // In these cases a field is wrapped when it holds a comma, a quote, a carriage return or a
  // leading or trailing space, with inner quotes doubled. A leading tab alone stays bare, and the
  // empty string stays empty.
  EXPECT_EQ(csv_quote(""), "");
  EXPECT_EQ(csv_quote("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_quote("x\"y"), "\"x\"\"y\"");
  EXPECT_EQ(csv_quote(" padded"), "\" padded\"");
  EXPECT_EQ(csv_quote("end "), "\"end \"");
  EXPECT_EQ(csv_quote("\ttab"), "\ttab");
  EXPECT_EQ(csv_quote("a\rb"), "\"a\rb\"");
  EXPECT_EQ(csv_quote("plain"), "plain");
  EXPECT_EQ(quote_all({"a,b", "c"}), (std::vector<std::string>{"\"a,b\"", "c"}));

  // Reals keep at least one decimal (3.0, -0.0), and large or tiny reals are written out in full
  // with no exponent. Non-finite reals print as NaN, Inf and -Inf. Blobs print their summary text,
  // quoted like any text when it holds a comma.
  const std::vector<std::pair<Value, std::string>> cases = {
      {Null{}, ""},
      {std::int64_t{-42}, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {3.0, "3.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::string("a,b"), "\"a,b\""},
      {std::string(""), ""},
      {BlobSummary{3, "3 bytes"}, "3 bytes"},
      {BlobSummary{21, "Point, 1 vertex, srs 4326"}, "\"Point, 1 vertex, srs 4326\""},
  };
  for (const auto& [value, field] : cases) EXPECT_EQ(csv_field_text(value), field);
}

class Export : public ::testing::Test {
 protected:
  // Table t has a column named "a,b", so the header itself needs quoting. It also has a text cell
  // holding a quote, a real 1e20 and a two-byte blob. Table empty has columns but no rows.
  OpenDb db = memory_db(
      "CREATE TABLE t (\"a,b\" TEXT, n INTEGER, r REAL, g BLOB);"
      "INSERT INTO t VALUES ('x\"y', 1, 0.5, NULL), (NULL, -3, 1e20, x'0102');"
      "CREATE TABLE empty (a, b);");
  StringWriter out;

  // Returns the accumulated text of out, or "error: " plus the sentence. counts is filled only on
  // success, so a failed run leaves the caller's counts as they were.
  std::string run(std::string_view sql, bool wkt, CsvCounts* counts = nullptr) {
    auto result = query_to_csv(db.connection.get(), sql, out, wkt);
    if (!result) return "error: " + db_error_text(result.error());
    if (counts) *counts = *result;
    return out.text;
  }
};

TEST_F(Export, HeaderAndRows) {
  CsvCounts counts;
  // The header is quoted like any field, and null cells become empty fields. 1e20 is written in
  // full and the blob is described as "2 bytes". Every line ends with a single \n.
  EXPECT_EQ(run("SELECT * FROM t", false, &counts),
            "\"a,b\",n,r,g\n\"x\"\"y\",1,0.5,\n,-3,100000000000000000000,2 bytes\n");
  EXPECT_EQ(counts.rows, 2u);
  EXPECT_EQ(counts.described_blobs, 1u);
  EXPECT_EQ(counts.wkt_geometries, 0u);
}

// Values that are not finite leave as the sqlite3 shell writes them and come back
// through the import as the same values, never as NULL.
TEST_F(Export, InfinitiesComeBackThroughTheImport) {
  sqlite3_exec(db.connection.get(),
               "CREATE TABLE far (n INTEGER, r REAL);"
               "INSERT INTO far VALUES (1, 1e999), (2, -1e999), (3, NULL), (4, 2.5);"
               "CREATE TABLE back (n INTEGER, r REAL);",
               nullptr, nullptr, nullptr);
  const std::string text = run("SELECT * FROM far", false);
  EXPECT_EQ(text, "n,r\n1,Inf\n2,-Inf\n3,\n4,2.5\n");
  const auto records = read_csv(text);
  ASSERT_TRUE(records.has_value()) << records.error();
  const auto written = insert_csv_rows(db, "back", *records);
  ASSERT_TRUE(written.has_value()) << db_error_text(written.error());
  const auto rows = [this](const char* table) {
    return testing::typed_rows(
        db.connection.get(),
        std::string("SELECT typeof(r), quote(r) FROM ") + table + " ORDER BY rowid");
  };
  // Comparing typeof and quote row for row, ordered by rowid, shows storage class and value both
  // survive the round trip.
  EXPECT_EQ(rows("back"), rows("far"));
  EXPECT_EQ(rows("back"), (std::vector<std::string>{"text:real|text:Inf", "text:real|text:-Inf",
                                                    "text:null|text:NULL", "text:real|text:2.5"}));
}

TEST_F(Export, EmptyTableIsTheHeaderAlone) {
  CsvCounts counts;
  // Even with no rows the header is written, so the output still names the columns.
  EXPECT_EQ(run("SELECT * FROM empty", false, &counts), "a,b\n");
  EXPECT_EQ(counts.rows, 0u);
}

TEST_F(Export, GeometryAsWktOrDescription) {
  const auto point = test_support::gp(test_support::wkb_point(1, 2));
  const auto line = test_support::gp(test_support::wkb_line({{0, 0}, {1, 1}}));
  sqlite3_exec(
      db.connection.get(),
      ("CREATE TABLE shapes (g BLOB); INSERT INTO shapes VALUES (" + test_support::sql_blob(point) +
       "), (" + test_support::sql_blob(line) + "), (x'00');")
          .c_str(),
      nullptr, nullptr, nullptr);
  CsvCounts counts;
  // With wkt on, the two geometry rows become WKT and x'00' falls back to its description "1
  // bytes". The LINESTRING field is quoted because its WKT holds a comma, while the POINT field is
  // not.
  const std::string as_wkt = run("SELECT g FROM shapes", true, &counts);
  EXPECT_EQ(counts.wkt_geometries, 2u);
  EXPECT_EQ(counts.described_blobs, 1u);
  EXPECT_NE(as_wkt.find("\nPOINT"), std::string::npos) << as_wkt;
  EXPECT_NE(as_wkt.find("\n\"LINESTRING"), std::string::npos) << as_wkt;
  EXPECT_NE(as_wkt.find("\n1 bytes\n"), std::string::npos) << as_wkt;

  // out keeps growing across runs, so it is emptied before the second export.
  out.text.clear();
  // With wkt off, every blob, geometry or not, is counted as described and no WKT appears.
  const std::string described = run("SELECT g FROM shapes", false, &counts);
  EXPECT_EQ(counts.wkt_geometries, 0u);
  EXPECT_EQ(counts.described_blobs, 3u);
  EXPECT_EQ(described.find("POINT"), std::string::npos);
}

TEST_F(Export, RefusedStatementsWriteNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DELETE FROM t", "that statement changes the database, so it does not run here."},
      {"EXPLAIN QUERY PLAN DELETE FROM t",
       "that statement changes the database, so it does not run here."},
      {"SELECT 1; SELECT 2",
       "there is more than one statement here; the second begins at character 10."},
      {"BEGIN", "that statement starts or ends a transaction, so it does not run here."},
      {"ATTACH ':memory:' AS other",
       "that statement attaches or detaches a database file, so it does not run here."},
      {"PRAGMA foreign_keys=ON",
       "PRAGMA foreign_keys changes how this connection or the file behaves, so it does not run "
       "here."},
      {"", "the statement is empty"},
  };
  for (const auto& [sql, sentence] : cases) {
    out.text.clear();
    const std::string result = run(sql, true);
    // find rather than equality, because run prefixes "error: " to the sentence.
    EXPECT_NE(result.find(sentence), std::string::npos) << sql << ": " << result;
    EXPECT_TRUE(out.text.empty()) << sql;
  }
  // The connection is as it was: no transaction, no attachment, keys unchanged.
  EXPECT_EQ(sqlite3_get_autocommit(db.connection.get()), 1);
  EXPECT_EQ(testing::typed_rows(db.connection.get(), "SELECT count(*) FROM pragma_database_list"),
            std::vector<std::string>{"integer:1"});
  EXPECT_EQ(testing::typed_rows(db.connection.get(), "PRAGMA foreign_keys"),
            std::vector<std::string>{"integer:0"});
}

TEST_F(Export, ParametersFailAfterTheHeader) {
  // The parameter is never bound, and the error comes only after the header has gone out, so what
  // was written before a failure stays in the writer.
  const std::string result = run("SELECT ?1 AS p", false);
  EXPECT_EQ(out.text, "p\n");
  EXPECT_NE(result.find("error: "), std::string::npos);
}

TEST_F(Export, WriteFailureIsTheError) {
  FailingWriter failing;
  // The Io kind shows that the writer's own error is what the export returns.
  auto result = query_to_csv(db.connection.get(), "SELECT * FROM t", failing, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<DbError::Io>(result.error().kind));
}

}  // namespace
}  // namespace corv::db
