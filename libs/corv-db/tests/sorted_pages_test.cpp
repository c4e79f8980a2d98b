// Sorted pages: the rows and their order are those of sorting on "c IS NULL, c" (NULLs
// last both ways), and an index on the column serves the sort instead of a full sort.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/open_db.hpp"
#include "corv/db/rows.hpp"
#include "corv/db/sql.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

// 211 rows of every storage class: integers and reals that compare equal (2 and 2.0),
// texts that tie only without regard to case, blobs, and NULLs in every seventh row.
constexpr std::string_view kRows = R"(
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 211)
  SELECT i,
    CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN i % 5 WHEN 2 THEN (i % 5) * 1.0
      WHEN 3 THEN 'k' || (i % 4) WHEN 4 THEN upper('k' || (i % 4))
      WHEN 5 THEN CAST('b' || (i % 3) AS BLOB) ELSE (i % 5) + 0.5 END,
    CASE WHEN i % 3 = 0 THEN NULL WHEN i % 2 = 0 THEN 'n' || (i % 6) ELSE 'N' || (i % 6) END
  FROM n)";

class SortedPages : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "sorted.db";
    const std::string rows(kRows);
    exec(file_, R"(
      CREATE TABLE plain(id INTEGER PRIMARY KEY, v, n TEXT COLLATE NOCASE);
      CREATE TABLE indexed(id INTEGER PRIMARY KEY, v, n TEXT COLLATE NOCASE);
      CREATE INDEX indexed_v ON indexed(v);
      CREATE INDEX indexed_n ON indexed(n);
      CREATE TABLE falling(id INTEGER PRIMARY KEY, v, n TEXT COLLATE NOCASE);
      CREATE INDEX falling_v ON falling(v DESC);
      CREATE INDEX falling_n ON falling(n DESC);
      CREATE TABLE norowid(id INTEGER PRIMARY KEY, v, n TEXT COLLATE NOCASE) WITHOUT ROWID;
      CREATE INDEX norowid_v ON norowid(v);
      CREATE INDEX norowid_n ON norowid(n);
      CREATE VIEW seen AS SELECT id, v, n FROM indexed;
      INSERT INTO plain )" +
                    rows + R"(;
      INSERT INTO indexed SELECT * FROM plain ORDER BY random();
      INSERT INTO falling SELECT * FROM plain ORDER BY random();
      INSERT INTO norowid SELECT * FROM plain ORDER BY random();
    )");
    db_ = browse(file_);
  }
  sqlite3* db() { return db_.connection.get(); }

  // Per id, the row as cells and the rank of its sort key, from SQLite itself sorting
  // on "c IS NULL, c": equal ranks are ties, whose order is free.
  struct Ranked {
    std::vector<Value> row;
    std::int64_t rank = 0;
  };
  std::map<std::int64_t, Ranked> reference(const std::string& object, const std::string& column,
                                           bool descending) {
    const std::string sql = "SELECT dense_rank() OVER (ORDER BY " + column + " IS NULL, " + column +
                            (descending ? " DESC" : " ASC") + "), id, v, n FROM " + object;
    auto statement = prepare(db(), sql);
    EXPECT_TRUE(statement.has_value());
    std::map<std::int64_t, Ranked> ranked;
    if (!statement) return ranked;
    while (step(statement->get()).value_or(false)) {
      Ranked r{{}, sqlite3_column_int64(statement->get(), 0)};
      for (int i = 1; i <= 3; ++i) r.row.push_back(value_from_sql(statement->get(), i));
      ranked.emplace(std::get<std::int64_t>(r.row[0]), std::move(r));
    }
    return ranked;
  }

  TempDir dir_;
  fs::path file_;
  OpenDb db_;
};

TEST_F(SortedPages, SameRowsInTheSameOrderWithOrWithoutAnIndex) {
  for (const char* object : {"plain", "indexed", "falling", "norowid", "seen"}) {
    for (const auto& [column, cell] : {std::pair{"v", 1}, std::pair{"n", 2}, std::pair{"id", 0}}) {
      for (const bool descending : {false, true}) {
        SCOPED_TRACE(std::string(object) + " " + column + (descending ? " desc" : " asc"));
        const auto expected = reference(object, column, descending);
        ASSERT_EQ(expected.size(), 211u);
        // Pages of an awkward size, so ties straddle page boundaries.
        std::vector<std::int64_t> ranks;
        std::map<std::int64_t, std::vector<Value>> seen;
        for (std::int64_t offset = 0; offset < 230; offset += 13) {
          auto page = read_page(db(), object, RowOrder{column, descending}, 13, offset);
          ASSERT_TRUE(page.has_value()) << db_error_text(page.error());
          for (auto& row : page->rows) {
            const auto id = std::get<std::int64_t>(row.at(0));
            ASSERT_TRUE(expected.contains(id)) << id;
            ranks.push_back(expected.at(id).rank);
            EXPECT_TRUE(seen.emplace(id, std::move(row)).second) << "row " << id << " twice";
          }
        }
        ASSERT_EQ(seen.size(), expected.size());
        for (const auto& [id, r] : expected) EXPECT_EQ(seen.at(id), r.row) << "row " << id;
        EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
        // NULLs last: the rows holding NULL in the column are exactly the last ones.
        const auto nulls = std::count_if(expected.begin(), expected.end(), [&](const auto& e) {
          return std::holds_alternative<Null>(e.second.row[cell]);
        });
        if (nulls > 0) {
          EXPECT_EQ(std::count(ranks.begin(), ranks.end(), ranks.back()), nulls);
        }
      }
    }
  }
}

TEST_F(SortedPages, AnIndexOnTheColumnServesTheSort) {
  struct Case {
    const char* object;
    const char* column;
    bool descending;
    bool indexed;
  };
  const Case cases[] = {
      {"indexed", "v", false, true}, {"indexed", "v", true, true},  {"indexed", "n", false, true},
      {"indexed", "n", true, true},  {"falling", "v", false, true}, {"falling", "v", true, true},
      {"norowid", "v", false, true}, {"norowid", "n", true, true},  {"seen", "v", false, true},
      {"indexed", "id", true, true}, {"plain", "v", false, false},  {"plain", "n", true, false},
  };
  for (const auto& c : cases) {
    const auto sql =
        "EXPLAIN QUERY PLAN " + page_statement(c.object, RowOrder{c.column, c.descending});
    auto statement = prepare(db(), sql);
    ASSERT_TRUE(statement.has_value()) << sql;
    ASSERT_TRUE(bind_integer(statement->get(), 1, 100).has_value());
    ASSERT_TRUE(bind_integer(statement->get(), 2, 100).has_value());
    std::string plan;
    while (step(statement->get()).value_or(false)) {
      plan += reinterpret_cast<const char*>(sqlite3_column_text(statement->get(), 3));
      plan += "\n";
    }
    EXPECT_EQ(plan.find("TEMP B-TREE") == std::string::npos, c.indexed) << sql << "\n" << plan;
  }
}

}  // namespace
}  // namespace corv::db
