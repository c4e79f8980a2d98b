/*
 * Reads rows from a file the fixture builds, through a browse connection opened on it. read_page
 * pages a table or view with an optional order, and rows_by_key finds rows whose column equals a
 * key. row_count counts rows, and table_foreign_keys lists each table's keys to other tables.
 * Failures come back as errors whose text db_error_text gives.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/open_db.hpp"
#include "corv/db/rows.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

using Row = std::vector<Value>;
using Rows = std::vector<Row>;

class RowReads : public ::testing::Test {
 protected:
  // The tables cover generated columns, a name with doubled quotes, one cell of each storage
  // class, and foreign keys to a two-column key, a keyless table and a missing table.
  void SetUp() override {
    file_ = dir_ / "rows.db";
    exec(file_, R"(
      CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL);
      INSERT INTO t VALUES (1, 'b', 2.5), (2, NULL, 1.0), (3, 'a', NULL), (4, 'c', 0.5);
      CREATE VIEW v AS SELECT name, id FROM t WHERE id > 1;
      CREATE TABLE gen(a INTEGER, g INTEGER GENERATED ALWAYS AS (a * 10) VIRTUAL, b TEXT,
                       s TEXT AS (b || '!') STORED);
      INSERT INTO gen(a, b) VALUES (1, 'x'), (2, 'y');
      CREATE TABLE "we""ird name"("col ""1""" INTEGER, "col 2" TEXT);
      INSERT INTO "we""ird name" VALUES (7, 'seven');
      CREATE TABLE cells(v);
      INSERT INTO cells VALUES (NULL), (-9007199254740993), (0.25), ('plain'),
        (CAST(x'61FF62' AS TEXT)), (x''), (x'DEADBEEF');
      CREATE TABLE parent(id INTEGER PRIMARY KEY, code TEXT);
      CREATE TABLE parent2(a, b, PRIMARY KEY (b, a));
      CREATE TABLE nokey(a);
      CREATE TABLE child(
        id INTEGER PRIMARY KEY,
        p INTEGER REFERENCES parent,
        q TEXT REFERENCES parent(code),
        r1, r2,
        s REFERENCES nokey,
        u REFERENCES missing_table,
        FOREIGN KEY (r1, r2) REFERENCES parent2(a, b));
    )");
    // Setup stops if the file cannot be opened, since every test reads through db_.
    auto db = open_file(file_, OpenMode::Browse);
    ASSERT_TRUE(db.has_value());
    db_ = std::move(*db);
  }
  sqlite3* db() { return db_.connection.get(); }

  TempDir dir_;
  fs::path file_;
  OpenDb db_;
};

// Takes the integer in the given column of each row; std::get throws if that cell is not an
// integer.
std::vector<std::int64_t> ids_of(const RowsPage& page, std::size_t column = 0) {
  std::vector<std::int64_t> ids;
  for (const auto& row : page.rows) ids.push_back(std::get<std::int64_t>(row.at(column)));
  return ids;
}

TEST_F(RowReads, PagesInEveryOrder) {
  struct Case {
    std::optional<RowOrder> order;
    std::int64_t limit, offset;
    std::vector<std::int64_t> ids;
  };
  // Without an order, ids come 1 to 4, and an offset at or past the end gives an empty page rather
  // than an error. RowOrder's bool set to true sorts descending. Empty cells sort last both ways:
  // name ascending gives a, b, c, then row 2's NULL, so the ids are 3, 1, 4, 2.
  const Case cases[] = {
      {std::nullopt, 1000, 0, {1, 2, 3, 4}},
      {std::nullopt, 2, 1, {2, 3}},
      {std::nullopt, 10, 4, {}},
      {std::nullopt, 10, 100, {}},
      {RowOrder{"name", false}, 10, 0, {3, 1, 4, 2}},
      {RowOrder{"name", true}, 10, 0, {4, 1, 3, 2}},
      {RowOrder{"score", false}, 10, 0, {4, 2, 1, 3}},
      {RowOrder{"score", true}, 10, 0, {1, 2, 4, 3}},
      {RowOrder{"score", true}, 2, 2, {4, 3}},
  };
  for (const auto& c : cases) {
    auto page = read_page(db(), "t", c.order, c.limit, c.offset);
    ASSERT_TRUE(page.has_value()) << db_error_text(page.error());
    EXPECT_EQ(ids_of(*page), c.ids) << (c.order ? c.order->column : "none") << " " << c.offset;
    // The page echoes the offset asked for, even past the end.
    EXPECT_EQ(page->offset, c.offset);
    EXPECT_EQ(page->columns.size(), 3u);
  }
}

TEST_F(RowReads, ValuesLandUnderTheirOwnHeadings) {
  struct Case {
    const char* object;
    std::vector<std::string> headings;
    Rows rows;
  };
  // Generated columns, virtual g and stored s, come in declared order with their computed values,
  // and the view keeps its own order of name then id.
  const Case cases[] = {
      {"gen",
       {"a", "g", "b", "s"},
       {{std::int64_t{1}, std::int64_t{10}, std::string("x"), std::string("x!")},
        {std::int64_t{2}, std::int64_t{20}, std::string("y"), std::string("y!")}}},
      {"v",
       {"name", "id"},
       {{Null{}, std::int64_t{2}},
        {std::string("a"), std::int64_t{3}},
        {std::string("c"), std::int64_t{4}}}},
      {"we\"ird name", {"col \"1\"", "col 2"}, {{std::int64_t{7}, std::string("seven")}}},
  };
  for (const auto& c : cases) {
    auto page = read_page(db(), c.object, std::nullopt, 100, 0);
    ASSERT_TRUE(page.has_value()) << c.object << ": " << db_error_text(page.error());
    std::vector<std::string> headings;
    for (const auto& column : page->columns) headings.push_back(column.name);
    EXPECT_EQ(headings, c.headings) << c.object;
    EXPECT_EQ(page->rows, c.rows) << c.object;
  }
  auto ordered = read_page(db(), "we\"ird name", RowOrder{"col \"1\"", true}, 10, 0);
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(ordered->rows.size(), 1u);
}

TEST_F(RowReads, EveryStorageClassBecomesItsCell) {
  auto page = read_page(db(), "cells", std::nullopt, 100, 0);
  ASSERT_TRUE(page.has_value());
  // -9007199254740993 is one below -2^53 = -9007199254740992, so it survives only if read as a
  // 64-bit integer and not through a double. The text with byte FF becomes a, U+FFFD, b. Blobs
  // become summaries of their size, the empty one included.
  const Rows expected = {
      {Null{}},
      {std::int64_t{-9007199254740993}},
      {0.25},
      {std::string("plain")},
      {std::string("a\xEF\xBF\xBD"
                   "b")},
      {BlobSummary{0, "0 bytes"}},
      {BlobSummary{4, "4 bytes"}},
  };
  EXPECT_EQ(page->rows, expected);
}

TEST_F(RowReads, RefusalsOfAPage) {
  struct Case {
    const char* object;
    std::optional<RowOrder> order;
    std::string text;
  };
  // An unknown object fails with the text Query returned no rows, with or without an order. Order
  // columns keep their letter case, so NAME is refused though t has name.
  const Case cases[] = {
      {"missing", std::nullopt, "Query returned no rows"},
      {"missing", RowOrder{"a", false}, "Query returned no rows"},
      {"t", RowOrder{"NAME", false}, "t has no column NAME"},
      {"t", RowOrder{"nope", true}, "t has no column nope"},
      {"t", RowOrder{"", true}, "t has no column "},
  };
  for (const auto& c : cases) {
    auto page = read_page(db(), c.object, c.order, 10, 0);
    ASSERT_FALSE(page.has_value()) << c.object;
    EXPECT_EQ(db_error_text(page.error()), c.text);
  }
}

TEST_F(RowReads, RowsByKey) {
  struct Case {
    const char* table;
    const char* column;
    Literal key;
    std::int64_t limit;
    std::vector<std::int64_t> ids;
  };
  // Keys match as SQLite compares them against the column, so integer 1 finds score 1.0 and text
  // "3" finds id 3. An empty key finds nothing.
  const Case cases[] = {
      {"t", "id", std::int64_t{3}, 10, {3}}, {"t", "name", std::string("b"), 10, {1}},
      {"t", "score", 1.0, 10, {2}},          {"t", "score", std::int64_t{1}, 10, {2}},
      {"t", "name", Null{}, 10, {}},         {"t", "id", std::string("3"), 10, {3}},
      {"v", "id", std::int64_t{4}, 10, {}},
  };
  for (const auto& c : cases) {
    auto page = rows_by_key(db(), c.table, c.column, c.key, c.limit);
    ASSERT_TRUE(page.has_value()) << c.table << "." << c.column;
    EXPECT_EQ(page->offset, 0);
    // In v the id is the second column.
    const std::size_t id_column = std::string_view(c.table) == "v" ? 1 : 0;
    if (std::string_view(c.table) == "v") {
      EXPECT_EQ(page->rows.size(), 1u);
    } else {
      EXPECT_EQ(ids_of(*page, id_column), c.ids) << c.column;
    }
  }
  // The table is added after opening and the open connection still sees it; three equal keys with
  // limit 2 give two rows.
  exec(file_, "CREATE TABLE many(k); INSERT INTO many VALUES (1), (1), (1);");
  EXPECT_EQ(rows_by_key(db(), "many", "k", std::int64_t{1}, 2)->rows.size(), 2u);

  // Unlike read_page, a missing object fails with its own text here. Column names keep their
  // letter case.
  const std::pair<std::pair<const char*, const char*>, const char*> refusals[] = {
      {{"missing", "a"}, "missing has no columns"},
      {{"t", "Name"}, "t has no column called Name"},
      {{"t", "nope"}, "t has no column called nope"},
  };
  for (const auto& [names, text] : refusals) {
    auto page = rows_by_key(db(), names.first, names.second, std::int64_t{1}, 10);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(db_error_text(page.error()), text);
  }
}

TEST_F(RowReads, Counts) {
  // The view counts 3 of t's 4 rows, those with id above 1.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"t", 4}, {"v", 3}, {"gen", 2}, {"we\"ird name", 1}, {"nokey", 0}};
  for (const auto& [object, n] : cases) {
    auto count = row_count(db(), object);
    ASSERT_TRUE(count.has_value()) << object;
    EXPECT_EQ(*count, n) << object;
  }
  auto missing = row_count(db(), "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(db_error_text(missing.error()), "no such table: missing");
}

TEST_F(RowReads, ForeignKeysOnePerConstraint) {
  // The first field follows SQLite's constraint ids, which count from the last declared: the pair
  // key is 0, u 1, s 2, q 3 and p 4. A key naming only its parent, as p does, takes the parent's
  // key id, and the last field is true only for the two-column key.
  auto keys = table_foreign_keys(db(), "child");
  ASSERT_TRUE(keys.has_value()) << db_error_text(keys.error());
  // The two-column key comes once with its first pair; the keys to a missing table
  // and to a table without a primary key are not listed.
  const std::vector<ForeignKey> expected = {
      {0, "r1", "parent2", "a", true},
      {3, "q", "parent", "code", false},
      {4, "p", "parent", "id", false},
  };
  EXPECT_EQ(*keys, expected);
  // Views, tables without keys and missing tables give an empty list, not an error.
  for (const char* table : {"v", "t", "missing"}) {
    auto none = table_foreign_keys(db(), table);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty()) << table;
  }
}

TEST_F(RowReads, AKeyNamingOnlyTheParentTakesItsFirstKeyColumn) {
  exec(file_, R"(
    CREATE TABLE kid(x REFERENCES parent2, y REFERENCES parent);
  )");
  // kid declares x before y, yet y comes first as constraint 0. x's key has one column, so its
  // flag is false even though parent2's key has two.
  auto keys = table_foreign_keys(db(), "kid");
  ASSERT_TRUE(keys.has_value());
  // parent2's key is (b, a): the first key column in column order is a.
  EXPECT_EQ(*keys, (std::vector<ForeignKey>{{0, "y", "parent", "id", false},
                                            {1, "x", "parent2", "a", false}}));
}

}  // namespace
}  // namespace corv::db
