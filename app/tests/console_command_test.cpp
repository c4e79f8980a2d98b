/*
 * Drives the run_query command through the test host against one SQLite file of 5001 rows, opened
 * for editing under the id "d", and checks its answers and refusals. Each test builds JSON
 * arguments with query and reads either the parsed result or the error sentence. The fixture's
 * SetUp must run first, so that the file exists, is chosen and is open. Refusal tests compare the
 * file's bytes or size before and after, to show that nothing was written.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The sentence run_query answers for any statement it will not run because it writes; the refusal
// test and the vacuum test both compare against it.
constexpr const char* kChangesTheDatabase =
    "that statement changes the database, so it does not run here. Changes are staged, shown as "
    "the statements they will become, and applied together.";

// The limit is spliced in as raw JSON, so callers can pass negative or oversized numbers. Where a
// test needs a string or a fraction as the limit, it writes the arguments out in full instead.
std::string query(std::string_view id, std::string_view sql, std::string_view limit) {
  return "{\"id\":" + quoted(id) + ",\"sql\":" + quoted(sql) + ",\"limit\":" + std::string(limit) +
         "}";
}

class RunQuery : public DbCommands {
 protected:
  void SetUp() override {
    file_ = dir / "data.db";
    // There are 5001 rows, one more than the largest limit the answers allow, so a limit of 10000
    // comes back clamped to 5000 and still truncated. The column b cycles 0 to 4 and is indexed
    // for the optimize test.
    exec(file_,
         "CREATE TABLE t(id INTEGER PRIMARY KEY, b INTEGER, name TEXT);"
         "CREATE INDEX t_b ON t(b);"
         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5001)"
         "  INSERT INTO t SELECT x, x % 5, 'row ' || x FROM n;");
    choose("d", file_);
    open("d", /*editing=*/true);
  }
  fs::path file_;
};

TEST_F(RunQuery, AnswersRowsWithinTheClampedLimit) {
  struct Case {
    std::string sql;
    const char* limit;
    Json columns;
    std::size_t rows;
    bool truncated;
  };
  // Limits are clamped into 1 to 5000: 0 and -7 give one row, and 10000 gives 5000. truncated is
  // true only when rows remained past the limit. So id <= 5000 at limit 10000 fills exactly 5000
  // rows and is not truncated.
  const Case cases[] = {
      {"SELECT id, name FROM t WHERE id <= 3", "500", {"id", "name"}, 3, false},
      {"SELECT * FROM t", "500", {"id", "b", "name"}, 500, true},
      {"SELECT * FROM t", "0", {"id", "b", "name"}, 1, true},
      {"SELECT * FROM t", "-7", {"id", "b", "name"}, 1, true},
      {"SELECT * FROM t WHERE id = 1", "0", {"id", "b", "name"}, 1, false},
      {"SELECT * FROM t", "10000", {"id", "b", "name"}, 5000, true},
      {"SELECT * FROM t WHERE id <= 5000", "10000", {"id", "b", "name"}, 5000, false},
      {"SELECT count(*) FROM t", "1", {"count(*)"}, 1, false},
      {"PRAGMA user_version", "1", {"user_version"}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql + " limit " + c.limit);
    const auto answer = call("run_query", query("d", c.sql, c.limit));
    ASSERT_TRUE(answer.ok) << answer.body;
    const Json result = Json::parse(answer.body);
    EXPECT_EQ(result["columns"], c.columns);
    EXPECT_EQ(result["rows"].size(), c.rows);
    EXPECT_EQ(result["truncated"], c.truncated);
    EXPECT_TRUE(result["elapsed_ms"].is_number_unsigned());
  }
  // Fields in their order, cells as values.
  const std::string one =
      result_of("run_query", query("d", "SELECT id, name, NULL AS n FROM t WHERE id = 2", "5"));
  // Only a prefix is compared, because elapsed_ms changes from run to run. A NULL cell carries its
  // type and no value.
  EXPECT_TRUE(one.starts_with(
      R"({"columns":["id","name","n"],"rows":[[{"type":"Integer","value":2},{"type":"Text","value":"row 2"},{"type":"Null"}]],"truncated":false,"elapsed_ms":)"))
      << one;
}

TEST_F(RunQuery, RefusesAndFailsWithTheLayersSentences) {
  struct Case {
    std::string args;
    std::string error;
  };
  // "SELECT 1; " is ten characters long, so the second statement begins at offset 10. The last two
  // cases show that limit must be a JSON integer: a string or a fraction fails while the arguments
  // are read.
  const Case cases[] = {
      {query("d", "VACUUM", "500"), kChangesTheDatabase},
      {query("d", "DELETE FROM t", "500"), kChangesTheDatabase},
      {query("d", "SELECT 1; SELECT 2", "500"),
       "there is more than one statement here; the second begins at character 10. Run them one "
       "at a time, so that what you see is what ran."},
      {query("d", "BEGIN", "500"),
       "that statement starts or ends a transaction, so it does not run here. The console reads; "
       "it leaves the connection as it found it."},
      {query("d", "SELECT * FROM nosuch", "500"), "no such table: nosuch"},
      {query("nobody", "SELECT 1", "500"), std::string(kNotOpen)},
      {R"({"id":"d","sql":"SELECT 1","limit":"5"})",
       "invalid args `limit` for command `run_query`: invalid type: string \"5\", expected i64"},
      {R"({"id":"d","sql":"SELECT 1","limit":1.5})",
       "invalid args `limit` for command `run_query`: invalid type: floating point `1.5`, expected "
       "i64"},
  };
  // Every refusal and failure must leave the file's bytes exactly as they were.
  const std::string before = read_file(file_);
  for (const auto& c : cases) EXPECT_EQ(error_of("run_query", c.args), c.error) << c.args;
  EXPECT_TRUE(read_file(file_) == before);
}

TEST_F(RunQuery, OptimizeCannotWriteIntoAFileOpenForEditing) {
  // Index lookups make the optimizer want statistics for t.
  result_of("run_query", query("d", "SELECT * FROM t WHERE b = 3", "500"));
  result_of("run_query", query("d", "SELECT count(*) FROM t WHERE b > 1", "500"));
  const std::string before = read_file(file_);
  EXPECT_EQ(error_of("run_query", query("d", "SELECT * FROM pragma_optimize", "500")),
            "PRAGMA optimize changes how this connection or the file behaves, so it does not run "
            "here. The console reads; it leaves the connection as it found it.");
  EXPECT_TRUE(read_file(file_) == before);
  const Json stats = Json::parse(result_of(
      "run_query",
      query("d", "SELECT count(*) AS n FROM sqlite_master WHERE name = 'sqlite_stat1'", "1")));
  // No sqlite_stat1 table was created.
  EXPECT_EQ(stats["rows"][0][0]["value"], 0);
}

// The Vacuum tile's exact request rebuilds a file open for writing; any other form,
// and any file open for browsing, meets the console's refusal.
TEST_F(RunQuery, OnlyTheVacuumTilesRequestRebuildsAndOnlyAWritableFile) {
  // Deleting all but 10 rows through a separate connection leaves free pages, so a real VACUUM
  // shrinks the file.
  exec(file_, "DELETE FROM t WHERE id > 10;");
  const auto size = fs::file_size(file_);
  struct Case {
    const char* id;
    const char* sql;
    const char* limit;
  };
  choose("b", file_);
  // The same file under a second id, open for browsing only.
  open("b", /*editing=*/false);
  // Lower case, a limit other than 1, a leading space and a browsing id each fall back to the
  // ordinary refusal, and the file size stays put.
  for (const auto& c : {Case{"d", "vacuum", "1"}, Case{"d", "VACUUM", "500"},
                        Case{"d", " VACUUM", "1"}, Case{"b", "VACUUM", "1"}}) {
    EXPECT_EQ(error_of("run_query", query(c.id, c.sql, c.limit)), kChangesTheDatabase)
        << c.id << " " << c.sql << " " << c.limit;
    EXPECT_EQ(fs::file_size(file_), size);
  }
  // Only VACUUM with limit 1 on the editing id runs: it returns no rows, shrinks the file and
  // keeps the 10 rows.
  const Json rebuilt = Json::parse(result_of("run_query", query("d", "VACUUM", "1")));
  EXPECT_EQ(rebuilt["rows"], Json::array());
  EXPECT_LT(fs::file_size(file_), size);
  const Json rows = Json::parse(result_of("run_query", query("d", "SELECT count(*) FROM t", "1")));
  EXPECT_EQ(rows["rows"][0][0]["value"], 10);
}

TEST_F(RunQuery, AnUnusableMapAnswersNotOpen) {
  try {
    // The guard is released while the exception unwinds, which leaves the open map unusable.
    // run_query then answers as if nothing were open.
    auto guard = host.maps.open.lock();
    throw std::runtime_error("a command failed while holding the map");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error_of("run_query", query("d", "SELECT 1", "5")), std::string(kNotOpen));
}

}  // namespace
}  // namespace quillet
