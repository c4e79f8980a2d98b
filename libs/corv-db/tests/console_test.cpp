#include "corv/db/console.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "corv/db/open_db.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
namespace fs = std::filesystem;

// Expected for every write, whether the connection was opened to edit or to browse.
constexpr const char* kReadOnlySentence =
    "that statement changes the database, so it does not run here. Changes are staged, shown as "
    "the statements they will become, and applied together.";
// Appended by refused() to every reason the console gives for leaving the connection alone.
constexpr const char* kReadsTail =
    ", so it does not run here. The console reads; it leaves the connection as it found it.";

std::string refused(const std::string& reason) { return reason + kReadsTail; }
std::string pragma_refusal(const std::string& name) {
  return refused("PRAGMA " + name + " changes how this connection or the file behaves");
}
const std::string kTransaction = refused("that statement starts or ends a transaction");
const std::string kAttach = refused("that statement attaches or detaches a database file");
// The position is a zero-based character index. In "SELECT 1; SELECT 2" the semicolon is at 8, the
// space at 9 and the second SELECT at 10.
std::string second_at(int i) {
  return "there is more than one statement here; the second begins at character " +
         std::to_string(i) + ". Run them one at a time, so that what you see is what ran.";
}

TEST(SecondStatement, FoundOnlyOutsideQuotesBracketsAndComments) {
  struct Case {
    const char* sql;
    std::optional<std::size_t> at;
  };
  // Positions count characters, not bytes. In "SELECT 'é'; SELECT 2" the é is one character, so
  // the answer is 12, where bytes would give 13. A quoted literal or bracketed name after the last
  // semicolon is not reported, as "SELECT 1; 'x'" shows, while a lone "-" or "/" is. An unclosed
  // quote, bracket or comment swallows everything after it.
  const Case cases[] = {
      {"SELECT 1; SELECT 2", 10},
      {"SELECT 1;", std::nullopt},
      {"SELECT 1;   \t\n", std::nullopt},
      {"SELECT 1; -- done", std::nullopt},
      {"SELECT 1; -- done\nSELECT 2", 18},
      {"SELECT 1; /* done */", std::nullopt},
      {"SELECT 1; /* done */ x", 21},
      {"SELECT ';' AS s", std::nullopt},
      {"SELECT 1 AS [a;b]", std::nullopt},
      {"SELECT 1 AS \"a;b\"", std::nullopt},
      {"SELECT 1 AS `a;b`", std::nullopt},
      {"SELECT 'it''s; fine'", std::nullopt},
      {"SELECT \"a\"\";\" FROM t", std::nullopt},
      {"; SELECT 1", 2},
      {";;", std::nullopt},
      {"SELECT 1; 'x'", std::nullopt},
      {"SELECT 1; [x]", std::nullopt},
      {"SELECT 'é'; SELECT 2", 12},
      {"SELECT '日本'; SELECT 2", 13},
      {"SELECT 1;\u00A0\u3000SELECT 2", 11},  // no-break and ideographic spaces are white space
      {"SELECT 1;\u200BSELECT 2", 9},         // a zero-width space is not
      {"SELECT 1 /*/ ; */; x", 19},           // "/*/" does not close the comment
      {"SELECT 1 /* ; ", std::nullopt},       // an unclosed comment runs to the end
      {"SELECT 'unclosed; SELECT 2", std::nullopt},
      {"SELECT [unclosed; SELECT 2", std::nullopt},
      {"SELECT 1 - 2; -", 14},  // a lone minus is a character
      {"SELECT 4 / 2; /", 14},
      {"SELECT 1 -- c; SELECT 2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(second_statement_at(c.sql), c.at) << c.sql;
  }
}

TEST(PragmaRule, ReadsAllowedSettingsRefused) {
  struct Case {
    const char* name;
    std::optional<const char*> value;
    bool changes;
  };
  const Case cases[] = {
      {"user_version", std::nullopt, false},
      {"user_version", "7", true},
      {"table_info", "t", false},
      {"TABLE_INFO", "t", false},
      {"index_list", "t", false},
      {"index_info", "i", false},
      {"table_list", "t", false},
      {"table_xinfo", "t", false},
      {"index_xinfo", "i", false},
      {"quick_check", "1", false},
      {"integrity_check", "t", false},
      {"foreign_key_list", "t", false},
      {"foreign_key_check", "t", false},
      {"journal_mode", "wal", true},
      {"journal_mode", std::nullopt, false},
      {"optimize", std::nullopt, true},
      {"Optimize", std::nullopt, true},
      {"shrink_memory", std::nullopt, true},
      {"wal_checkpoint", std::nullopt, true},
      {"wal_checkpoint", "FULL", true},
      {"incremental_vacuum", std::nullopt, true},
      {"integrity_check", std::nullopt, false},
      {"table_ınfo", "t", true},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    // Turns the case's optional C string into the optional string_view the rule takes.
    std::optional<std::string_view> value;
    if (c.value) value = *c.value;
    EXPECT_EQ(pragma_changes_state(c.name, value), c.changes) << c.name;
  }
}

TEST(Authorizer, DeniesWhatChangesTheConnection) {
  struct Case {
    int action;
    const char* first;
    const char* second;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {SQLITE_PRAGMA, "user_version", nullptr, std::nullopt},
      {SQLITE_PRAGMA, "user_version", "3",
       "PRAGMA user_version changes how this connection or the file behaves"},
      {SQLITE_TRANSACTION, "BEGIN", nullptr, "that statement starts or ends a transaction"},
      {SQLITE_SAVEPOINT, "BEGIN", "s", "that statement starts or ends a transaction"},
      {SQLITE_ATTACH, "x.db", nullptr, "that statement attaches or detaches a database file"},
      {SQLITE_DETACH, "x", nullptr, "that statement attaches or detaches a database file"},
      {SQLITE_READ, "t", "a", std::nullopt},
      {SQLITE_DELETE, "t", nullptr, std::nullopt},
      {SQLITE_FUNCTION, nullptr, "count", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console_denial(c.action, c.first, c.second), c.reason) << c.action;
    DenialNote note;
    // The same reason must both decide SQLITE_DENY and be written into the note.
    const int decision = console_authorizer(&note, c.action, c.first, c.second, "main", nullptr);
    EXPECT_EQ(decision, c.reason ? SQLITE_DENY : SQLITE_OK) << c.action;
    EXPECT_EQ(note.reason, c.reason) << c.action;
  }
  // Two denials through one note: the first reason is kept, so the sentence names the first thing
  // the statement tried.
  DenialNote note;
  console_authorizer(&note, SQLITE_TRANSACTION, "BEGIN", nullptr, nullptr, nullptr);
  console_authorizer(&note, SQLITE_ATTACH, "x", nullptr, nullptr, nullptr);
  EXPECT_EQ(note.reason, "that statement starts or ends a transaction");  // the first stays
}

class Console : public ::testing::Test {
 protected:
  // Row 1 gets a NULL text and a two-byte blob for the conversion test. five_hundred holds exactly
  // 500 rows for the limit test, one fewer than t, and the index on b gives the optimizer
  // something to want statistics for.
  void SetUp() override {
    file_ = dir_ / "data.db";
    exec(file_,
         "CREATE TABLE t(id INTEGER PRIMARY KEY, b INTEGER, c TEXT, d REAL, e BLOB);"
         "CREATE INDEX t_b ON t(b);"
         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 501)"
         "  INSERT INTO t SELECT x, x % 7, 'row ' || x, x / 2.0, NULL FROM n;"
         "UPDATE t SET c = NULL, e = x'00FF' WHERE id = 1;"
         "CREATE TABLE five_hundred AS SELECT * FROM t WHERE id <= 500;");
    auto db = open_file(file_, OpenMode::Edit);
    ASSERT_TRUE(db.has_value());
    // An Edit connection that is not read-only, so a refused write proves the console refused it.
    ASSERT_FALSE(db->read_only.has_value());
    db_.emplace(std::move(*db));
  }
  sqlite3* connection() { return db_->connection.get(); }

  // The run's error sentence, or "" when it ran.
  std::string error_of(const std::string& sql, std::uint64_t limit = 500) {
    auto result = run_console_query(connection(), sql, limit);
    return result ? std::string() : db_error_text(result.error());
  }

  // After every run the connection is as it was: no authorizer, no transaction, no
  // statement left open.
  void expect_connection_untouched(const std::string& after) {
    // Autocommit on means no transaction is left open, and no next statement means every prepared
    // statement was finalized.
    EXPECT_TRUE(sqlite3_get_autocommit(connection())) << after;
    EXPECT_EQ(sqlite3_next_stmt(connection(), nullptr), nullptr) << after;
    EXPECT_EQ(sqlite3_exec(connection(), "PRAGMA user_version", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << after;
    // A savepoint is one of the actions the console denies, so it running here shows the
    // authorizer was removed.
    EXPECT_EQ(
        sqlite3_exec(connection(), "SAVEPOINT probe; RELEASE probe", nullptr, nullptr, nullptr),
        SQLITE_OK)
        << after << ": the authorizer stayed";
  }

  TempDir dir_;
  fs::path file_;
  std::optional<OpenDb> db_;
};

TEST_F(Console, RefusesEverythingThatWouldChangeTheFileOrTheConnection) {
  struct Case {
    const char* sql;
    std::string error;
  };
  const Case cases[] = {
      {"SELECT 1; SELECT 2", second_at(10)},
      {"; SELECT 1", second_at(2)},
      {"SELECT 'é'; SELECT 2", second_at(12)},
      {"PRAGMA user_version = 7", pragma_refusal("user_version")},
      {"PRAGMA main.user_version = 7", pragma_refusal("user_version")},
      {"PRAGMA journal_mode = delete", pragma_refusal("journal_mode")},
      {"PRAGMA optimize", pragma_refusal("optimize")},
      {"PRAGMA wal_checkpoint(FULL)", pragma_refusal("wal_checkpoint")},
      {"PRAGMA shrink_memory", pragma_refusal("shrink_memory")},
      {"PRAGMA incremental_vacuum", pragma_refusal("incremental_vacuum")},
      {"EXPLAIN PRAGMA user_version = 7", pragma_refusal("user_version")},
      {"BEGIN", kTransaction},
      {"BEGIN IMMEDIATE", kTransaction},
      {"COMMIT", kTransaction},
      {"ROLLBACK", kTransaction},
      {"SAVEPOINT s", kTransaction},
      {"RELEASE s", kTransaction},
      {"ATTACH 'x.db' AS x", kAttach},
      {"DETACH x", kAttach},
      {"DELETE FROM t", kReadOnlySentence},
      {"UPDATE t SET b = 0", kReadOnlySentence},
      {"INSERT INTO t(b) VALUES (1)", kReadOnlySentence},
      {"CREATE TABLE u(a)", kReadOnlySentence},
      {"DROP TABLE t", kReadOnlySentence},
      {"VACUUM", kReadOnlySentence},
      {"VACUUM INTO 'elsewhere.db'", kReadOnlySentence},
      {"ANALYZE", kReadOnlySentence},
      {"REINDEX", kReadOnlySentence},
      {"WITH doomed AS (SELECT 1) DELETE FROM t", kReadOnlySentence},
      {"SELECT * FROM nosuch", "no such table: nosuch"},
      {"SELECT ?1", "the statement takes 1 parameters, but 0 were given"},
      {"SELECT :name, ?", "the statement takes 2 parameters, but 0 were given"},
      {"", "the statement is empty"},
      {"  -- only a comment", "the statement is empty"},
      // Table-valued pragmas prepare their PRAGMA while they run.
      {"SELECT * FROM pragma_optimize", pragma_refusal("optimize")},
      {"SELECT count(*) FROM t, pragma_optimize", pragma_refusal("optimize")},
  };
  // The file's bytes are compared once after all the cases, so any case that wrote would fail
  // this.
  const std::string before = read_file(file_);
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.sql), c.error) << c.sql;
    expect_connection_untouched(c.sql);
  }
  EXPECT_TRUE(read_file(file_) == before);
  // ATTACH and VACUUM INTO would create these files if they had run.
  EXPECT_FALSE(fs::exists(dir_ / "x.db"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.db"));
}

TEST_F(Console, OptimizeThroughItsTableCannotWriteStatistics) {
  // Queries that use an index make the optimizer want statistics for the table.
  ASSERT_EQ(error_of("SELECT * FROM t WHERE b = 3"), "");
  ASSERT_EQ(error_of("SELECT count(*) FROM t WHERE b > 2"), "");
  const std::string before = read_file(file_);
  EXPECT_EQ(error_of("SELECT * FROM pragma_optimize"), pragma_refusal("optimize"));
  EXPECT_EQ(error_of("SELECT optimize FROM pragma_optimize WHERE 1"), pragma_refusal("optimize"));
  expect_connection_untouched("optimize");
  EXPECT_TRUE(read_file(file_) == before);
  // The statistics table never appeared, so optimize did not run through the table either.
  auto stats = run_console_query(
      connection(), "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'", 1);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->rows.at(0).at(0), Value(std::int64_t{0}));
}

TEST_F(Console, ReadsRunAndAnswerTheirRows) {
  struct Case {
    const char* sql;
    std::vector<std::string> columns;
    std::size_t rows;
  };
  // Column names come from sqlite: "SELECT 1" yields a column named 1, and table_info yields one
  // row for each of t's five columns. Anything after a final semicolon that is only a comment or a
  // quoted literal does not stop the read.
  const Case cases[] = {
      {"SELECT 1;", {"1"}, 1},
      {"SELECT 1; -- done", {"1"}, 1},
      {"SELECT 1; /* done */", {"1"}, 1},
      {"SELECT ';' AS s", {"s"}, 1},
      {"SELECT 1 AS [a;b]", {"a;b"}, 1},
      {"SELECT 1; 'x'", {"1"}, 1},
      {"PRAGMA user_version", {"user_version"}, 1},
      {"PRAGMA table_info(t)", {"cid", "name", "type", "notnull", "dflt_value", "pk"}, 5},
      {"PRAGMA integrity_check", {"integrity_check"}, 1},
      {"SELECT * FROM pragma_user_version", {"user_version"}, 1},
      {"SELECT name FROM pragma_table_info('t')", {"name"}, 5},
      {"SELECT count(*) FROM t", {"count(*)"}, 1},
      {"SELECT count(*) AS n FROM t", {"n"}, 1},
      {"EXPLAIN QUERY PLAN SELECT * FROM t WHERE b = 1", {"id", "parent", "notused", "detail"}, 1},
      {"WITH x(v) AS (SELECT 2) SELECT * FROM x", {"v"}, 1},
  };
  for (const auto& c : cases) {
    auto result = run_console_query(connection(), c.sql, 500);
    ASSERT_TRUE(result.has_value()) << c.sql << ": " << db_error_text(result.error());
    EXPECT_EQ(result->columns, c.columns) << c.sql;
    EXPECT_EQ(result->rows.size(), c.rows) << c.sql;
    EXPECT_FALSE(result->truncated) << c.sql;
    // Every row must be exactly as wide as the column list.
    for (const auto& row : result->rows) EXPECT_EQ(row.size(), result->columns.size()) << c.sql;
    expect_connection_untouched(c.sql);
  }
}

TEST_F(Console, ExplainingAWriteDescribesItWithoutRunningIt) {
  const std::string before = read_file(file_);
  // Both the query plan and the bytecode listing of a write come back as rows. Afterwards the
  // count stays 501 and the file bytes stay the same, so the DELETE itself never ran.
  auto plan = run_console_query(connection(), "EXPLAIN QUERY PLAN DELETE FROM t WHERE b = 1", 500);
  ASSERT_TRUE(plan.has_value()) << db_error_text(plan.error());
  EXPECT_FALSE(plan->rows.empty());
  auto program = run_console_query(connection(), "EXPLAIN DELETE FROM t", 500);
  ASSERT_TRUE(program.has_value()) << db_error_text(program.error());
  EXPECT_FALSE(program->rows.empty());
  auto count = run_console_query(connection(), "SELECT count(*) FROM t", 1);
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->rows.at(0).at(0), Value(std::int64_t{501}));
  EXPECT_TRUE(read_file(file_) == before);
}

TEST_F(Console, TheLimitCutsAfterOneMoreRow) {
  struct Case {
    const char* sql;
    std::uint64_t limit;
    std::size_t rows;
    bool truncated;
  };
  // truncated means rows beyond the limit existed. t has 501 rows, so a limit of 500 gives 500
  // rows and true, while 501 gives 501 rows and false. five_hundred at 500 also gives false, and a
  // limit of 5000 simply returns all 501.
  const Case cases[] = {
      {"SELECT * FROM five_hundred", 500, 500, false},
      {"SELECT * FROM t", 500, 500, true},
      {"SELECT * FROM t", 501, 501, false},
      {"SELECT * FROM t", 1, 1, true},
      {"SELECT * FROM t WHERE id = 1", 1, 1, false},
      {"SELECT * FROM t WHERE id = 0", 1, 0, false},
      {"SELECT * FROM t", 5000, 501, false},
  };
  for (const auto& c : cases) {
    auto result = run_console_query(connection(), c.sql, c.limit);
    ASSERT_TRUE(result.has_value()) << c.sql;
    EXPECT_EQ(result->rows.size(), c.rows) << c.sql << " limit " << c.limit;
    EXPECT_EQ(result->truncated, c.truncated) << c.sql << " limit " << c.limit;
    expect_connection_untouched(c.sql);
  }
}

TEST_F(Console, CellsAreConvertedLikeEveryRead) {
  auto result = run_console_query(
      connection(),
      "SELECT id, b, c, d, e, 9223372036854775807 AS big FROM t WHERE id IN (1, 2) ORDER BY id",
      500);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->rows.size(), 2u);
  // Row 1: c is NULL, d is 1/2.0 = 0.5, and the two-byte blob becomes a summary of its size. The
  // largest 64-bit integer stays an integer in both rows.
  const std::vector<Value> first = {std::int64_t{1},
                                    std::int64_t{1},
                                    Null{},
                                    0.5,
                                    BlobSummary{2, "2 bytes"},
                                    std::int64_t{9223372036854775807}};
  // Row 2: c is 'row 2', d is 2/2.0 = 1.0, and e is NULL.
  const std::vector<Value> second = {std::int64_t{2},
                                     std::int64_t{2},
                                     std::string("row 2"),
                                     1.0,
                                     Null{},
                                     std::int64_t{9223372036854775807}};
  EXPECT_EQ(result->rows[0], first);
  EXPECT_EQ(result->rows[1], second);
}

TEST_F(Console, ABrowsedFileRefusesWritesTheSameWay) {
  auto browsed = open_file(file_, OpenMode::Browse);
  ASSERT_TRUE(browsed.has_value());
  // A Browse connection gets the same sentence as an Edit one, and reads on it still run.
  auto write = run_console_query(browsed->connection.get(), "DELETE FROM t", 10);
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(db_error_text(write.error()), kReadOnlySentence);
  auto read = run_console_query(browsed->connection.get(), "SELECT count(*) FROM t", 10);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->rows.at(0).at(0), Value(std::int64_t{501}));
}

}  // namespace
}  // namespace corv::db
