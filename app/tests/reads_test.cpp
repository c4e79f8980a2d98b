/*
 * Checks the read-only commands against the plain fixture database, opened for browsing as "p":
 * paging and ordering, counts, object listing, file facts, foreign keys and key following. It also
 * covers names with quotes and bytes that are not text, answers after the open-databases map is
 * poisoned, and the rule that browsing never changes a file's bytes. Rows come back as arrays of
 * typed cells; the constants at the top are the expected rows, which the cases join into page
 * JSON. The fixture's expect_answers compares both the success flag and the exact body of each
 * answer.
 */
#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
namespace fs = std::filesystem;

// The rows of the plain database as cells.
const std::string kAnn =
    R"([{"type":"Integer","value":1},{"type":"Text","value":"Ann"},{"type":"Text","value":"ann@example.org"},{"type":"Real","value":2.5},{"type":"Blob","value":{"bytes":4,"summary":"4 bytes"}}])";
// Bob's email, score and blob are NULL, which is why he comes last in every ordered case, both
// ascending and descending.
const std::string kBob =
    R"([{"type":"Integer","value":2},{"type":"Text","value":"Bob"},{"type":"Null"},{"type":"Null"},{"type":"Null"}])";
const std::string kCy =
    R"([{"type":"Integer","value":3},{"type":"Text","value":"Cy \"the\" Third"},{"type":"Text","value":"cy@example.org"},{"type":"Real","value":-0.5},{"type":"Blob","value":{"bytes":0,"summary":"0 bytes"}}])";
// A large real is expected in exponent form, 1e+21, not written out in full.
const std::string kDee =
    R"([{"type":"Integer","value":4},{"type":"Text","value":"Dee"},{"type":"Text","value":"dee@example.org"},{"type":"Real","value":1e+21},{"type":"Null"}])";
// The -3 in the same column of kOrder11 is a JSON number, but 9007199254740993 comes as a string:
// it is above 2^53, where a double can no longer hold every integer exactly.
const std::string kOrder10 =
    R"([{"type":"Integer","value":10},{"type":"Integer","value":1},{"type":"Real","value":9.99},{"type":"Integer","value":"9007199254740993"}])";
const std::string kOrder11 =
    R"([{"type":"Integer","value":11},{"type":"Integer","value":1},{"type":"Integer","value":5},{"type":"Integer","value":-3}])";

// A comma goes before every row but the first, and the offset is echoed as given; an empty list
// gives "rows":[].
std::string people_page(std::initializer_list<std::string> rows, int offset) {
  std::string text = R"({"columns":)" + people_columns() + R"(,"rows":[)";
  bool first = true;
  for (const auto& row : rows) {
    if (!first) text += ",";
    text += row;
    first = false;
  }
  return text + R"(],"offset":)" + std::to_string(offset) + "}";
}

// Each test starts from a fresh plain.db chosen as "p"; open with one argument opens it for
// browsing.
class Reads : public DbCommands {
 protected:
  void SetUp() override {
    file_ = dir / "plain.db";
    exec(file_, std::string(testing::kPlainSql));
    choose("p", file_);
    open("p");
  }
  fs::path file_;
};

struct Case {
  const char* command;
  std::string args;
  bool ok;
  std::string answer;
};

// A mismatch reports the command and its arguments, so the failing case in a long list can be told
// apart.
void expect_answers(DbCommands& t, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    const auto answer = t.call(c.command, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(answer.body, c.answer) << c.command << " " << c.args;
  }
}

// Traced from the cases: a limit of 0 or -5 still yields one row, and an offset of -10 is raised
// to 0. Offset 3 yields only Dee, and offset 100 yields no rows but echoes 100. Ordering by score
// ascending gives Cy (-0.5), Ann (2.5), Dee (1e21), then Bob (NULL). A null descending means
// ascending, and a null order ignores descending and keeps table order. Column names are
// case-sensitive, so Score is refused.
TEST_F(Reads, PagesOfRows) {
  const std::string kView =
      R"({"columns":[)" + testing::column("name", "TEXT") + "," +
      testing::column("total", "NUMERIC") +
      R"(],"rows":[[{"type":"Text","value":"Ann"},{"type":"Real","value":9.99}]],"offset":0})";
  expect_answers(
      *this,
      {
          {"read_rows", R"({"id":"p","object":"people","offset":0,"limit":2})", true,
           people_page({kAnn, kBob}, 0)},
          {"read_rows", R"({"id":"p","object":"people","offset":0,"limit":0})", true,
           people_page({kAnn}, 0)},
          {"read_rows", R"({"id":"p","object":"people","offset":0,"limit":-5})", true,
           people_page({kAnn}, 0)},
          {"read_rows", R"({"id":"p","object":"people","offset":0,"limit":5000})", true,
           people_page({kAnn, kBob, kCy, kDee}, 0)},
          {"read_rows", R"({"id":"p","object":"people","offset":-10,"limit":10})", true,
           people_page({kAnn, kBob, kCy, kDee}, 0)},
          {"read_rows", R"({"id":"p","object":"people","offset":3,"limit":10})", true,
           people_page({kDee}, 3)},
          {"read_rows", R"({"id":"p","object":"people","offset":100,"limit":10})", true,
           people_page({}, 100)},
          {"read_rows", R"({"id":"p","object":"people","offset":0,"limit":10,"order":"score"})",
           true, people_page({kCy, kAnn, kDee, kBob}, 0)},
          {"read_rows",
           R"({"id":"p","object":"people","offset":0,"limit":10,"order":"score","descending":true})",
           true, people_page({kDee, kAnn, kCy, kBob}, 0)},
          {"read_rows",
           R"({"id":"p","object":"people","offset":0,"limit":10,"order":"email","descending":true})",
           true, people_page({kDee, kCy, kAnn, kBob}, 0)},
          {"read_rows",
           R"({"id":"p","object":"people","offset":0,"limit":10,"order":"email","descending":null})",
           true, people_page({kAnn, kCy, kDee, kBob}, 0)},
          {"read_rows",
           R"({"id":"p","object":"people","offset":0,"limit":10,"order":null,"descending":true})",
           true, people_page({kAnn, kBob, kCy, kDee}, 0)},
          {"read_rows", R"({"id":"p","object":"big_spenders","offset":0,"limit":10})", true, kView},
          {"read_rows", R"({"id":"p","object":"orders","offset":0,"limit":2})", true,
           R"({"columns":)" + orders_columns() + R"(,"rows":[)" + kOrder10 + "," + kOrder11 +
               R"(],"offset":0})"},
          {"read_rows", R"({"id":"p","object":"people","offset":0,"limit":10,"order":"Score"})",
           false, "people has no column Score"},
          {"read_rows", R"({"id":"p","object":"nope","offset":0,"limit":10})", false,
           "Query returned no rows"},
          {"read_rows", R"({"id":"p","object":"nope","offset":0,"limit":10,"order":"a"})", false,
           "Query returned no rows"},
          {"read_rows", R"({"id":"p","object":"people","offset":0})", false,
           "invalid args `limit` for command `read_rows`: command read_rows missing required key "
           "limit"},
          {"read_rows", R"({"id":"q","object":"people","offset":0,"limit":10})", false,
           std::string(kNotOpen)},
      });
}

// A count of an unknown table passes on SQLite's own message. The facts list indexes and triggers
// with their tables, the library version, null for a non-GeoPackage file, and the file's current
// size in bytes.
TEST_F(Reads, CountsObjectsFactsAndKeys) {
  const std::string facts =
      R"({"indexes":[{"name":"orders_person","table":"orders","unique":false},)"
      R"({"name":"people_name","table":"people","unique":true}],)"
      R"("triggers":[{"name":"stamp","table":"orders","unique":false}],"sqlite":")" +
      std::string(sqlite3_libversion()) + R"(","geopackage":null,"bytes":)" +
      std::to_string(fs::file_size(file_)) + "}";
  expect_answers(
      *this,
      {
          {"count_rows", R"({"id":"p","object":"people"})", true, "4"},
          {"count_rows", R"({"id":"p","object":"big_spenders"})", true, "1"},
          {"count_rows", R"({"id":"p","object":"nope"})", false, "no such table: nope"},
          {"list_objects", R"({"id":"p"})", true, plain_objects()},
          {"file_facts", R"({"id":"p"})", true, facts},
          {"foreign_keys", R"({"id":"p","table":"orders"})", true,
           R"([{"id":0,"from_column":"person","to_table":"people","to_column":"id","composite":false}])"},
          {"foreign_keys", R"({"id":"p","table":"people"})", true, "[]"},
          {"foreign_keys", R"({"id":"p","table":"big_spenders"})", true, "[]"},
      });
}

// The facts the status bar and the properties show are those of the file whose rows are
// shown: another program that grows the file and then moves it away leaves its size,
// never that of whatever its old name holds now, nor none.
TEST_F(Reads, FactsAreThoseOfTheOpenFileAfterAnotherProgramMovesIt) {
  // The file must be changed by another process, so the test skips where the shell tools are not
  // installed.
  if (!test_support::on_path("sqlite3") || !test_support::on_path("mv"))
    GTEST_SKIP() << "needs the sqlite3 shell and mv";
  // Another program adds a 50000-byte blob, so the size has to be read at the time of the call,
  // not remembered from opening.
  ASSERT_EQ(test_support::run_program(
                {"sqlite3", file_.string(),
                 "CREATE TABLE grown (b); INSERT INTO grown VALUES (zeroblob(50000));"}),
            0);
  const auto size = [](const fs::path& file) { return std::to_string(fs::file_size(file)); };
  const auto bytes_said = [&] {
    const std::string facts = result_of("file_facts", R"({"id":"p"})");
    // Skips the 8 characters of "bytes": and drops the closing brace, so an answer ending in
    // "bytes":8192} gives 8192; if the key is absent, the whole answer is returned so the failure
    // shows it.
    const auto at = facts.rfind(R"("bytes":)");
    return at == std::string::npos ? facts : facts.substr(at + 8, facts.size() - at - 9);
  };
  const std::string grown = size(file_);
  EXPECT_EQ(bytes_said(), grown) << "read at the call";

  const fs::path moved = dir / "moved.db";
  ASSERT_EQ(test_support::run_program({"mv", file_.string(), moved.string()}), 0);
  // After the move, nothing is at the old path, yet the size is still that of the file being
  // browsed, and rows are still read from it.
  EXPECT_EQ(bytes_said(), grown) << "nothing is at the old name";
  EXPECT_EQ(result_of("count_rows", R"({"id":"p","object":"people"})"), "4");
  // A different file now sits under the old name, and the facts must still describe the moved
  // file.
  write_file(file_, "another file under the old name");
  EXPECT_EQ(bytes_said(), grown) << "another file is at the old name";
  EXPECT_EQ(size(moved), grown);
}

// The value is accepted both as a typed object and as a [type, value] pair. A limit of 0 yields
// one row, as in read_rows. An integer sent as a string matches exactly. A NULL value gives an
// empty page, because equality with NULL matches no row in SQL.
TEST_F(Reads, FollowingAKey) {
  const std::string orders_of_ann = R"({"columns":)" + orders_columns() + R"(,"rows":[)" +
                                    kOrder10 + "," + kOrder11 + R"(],"offset":0})";
  expect_answers(
      *this,
      {
          {"follow_key",
           R"({"id":"p","table":"people","column":"id","value":{"type":"Integer","value":1},"limit":50})",
           true, people_page({kAnn}, 0)},
          {"follow_key",
           R"({"id":"p","table":"orders","column":"person","value":["Integer",1],"limit":50})",
           true, orders_of_ann},
          {"follow_key",
           R"({"id":"p","table":"orders","column":"person","value":{"type":"Integer","value":1},"limit":0})",
           true,
           R"({"columns":)" + orders_columns() + R"(,"rows":[)" + kOrder10 + R"(],"offset":0})"},
          {"follow_key",
           R"({"id":"p","table":"orders","column":"big","value":{"type":"Integer","value":"9007199254740993"},"limit":5})",
           true,
           R"({"columns":)" + orders_columns() + R"(,"rows":[)" + kOrder10 + R"(],"offset":0})"},
          {"follow_key",
           R"({"id":"p","table":"people","column":"name","value":{"type":"Text","value":"Cy \"the\" Third"},"limit":5})",
           true, people_page({kCy}, 0)},
          {"follow_key",
           R"({"id":"p","table":"people","column":"email","value":{"type":"Null"},"limit":5})",
           true, people_page({}, 0)},
          {"follow_key",
           R"({"id":"p","table":"orders","column":"Person","value":{"type":"Integer","value":1},"limit":5})",
           false, "orders has no column called Person"},
          {"follow_key",
           R"({"id":"p","table":"nope","column":"a","value":{"type":"Integer","value":1},"limit":5})",
           false, "nope has no columns"},
      });
}

// A throw while the open-databases map is locked drops the guard during unwinding; every read
// command must then answer with a sentence instead of data, and list_objects answers with its own
// sentence.
TEST_F(Reads, UnusableMapAnswers) {
  try {
    auto guard = host.maps.open.lock();
    throw std::runtime_error("a command failed while holding the map");
  } catch (const std::runtime_error&) {
  }
  expect_answers(
      *this, {
                 {"read_rows", R"({"id":"p","object":"people","offset":0,"limit":1})", false,
                  std::string(kNotOpen)},
                 {"count_rows", R"({"id":"p","object":"people"})", false, std::string(kNotOpen)},
                 {"list_objects", R"({"id":"p"})", false, std::string(kOpenUnknown)},
                 {"file_facts", R"({"id":"p"})", false, std::string(kNotOpen)},
                 {"foreign_keys", R"({"id":"p","table":"orders"})", false, std::string(kNotOpen)},
                 {"follow_key",
                  R"({"id":"p","table":"people","column":"id","value":["Null",null],"limit":1})",
                  false, std::string(kNotOpen)},
                 {"check_integrity", R"({"id":"p"})", false, std::string(kNotOpen)},
             });
}

TEST_F(Reads, NamesWithQuotesSpacesAndBytesThatAreNoText) {
  const fs::path file = dir / "odd.db";
  // One stored text holds a byte that is not valid UTF-8, and one table's name has such a byte;
  // both come back with the replacement character U+FFFD (EF BF BD).
  exec(file,
       "CREATE TABLE \"say \"\"hi\"\" there\"(\"a b\" INT, \"c\"\"d\" TEXT);"
       "INSERT INTO \"say \"\"hi\"\" there\" VALUES (2, 'two'), (1, CAST(x'6F6EFF65' AS TEXT));"
       "CREATE TABLE \"caf\xFF\"(x);");
  choose("o", file);
  open("o");
  // The quote inside the column name c"d is undoubled in the answer, so the name shows as it would
  // be typed.
  const std::string columns =
      "[" + testing::column("a b", "INT") + "," + testing::column("c\"d", "TEXT") + "]";
  expect_answers(
      *this,
      {
          {"read_rows",
           R"({"id":"o","object":"say \"hi\" there","offset":0,"limit":10,"order":"a b"})", true,
           R"({"columns":)" + columns +
               ",\"rows\":[[{\"type\":\"Integer\",\"value\":1},{\"type\":\"Text\",\"value\":"
               "\"on\xEF\xBF\xBD"
               "e\"}],"
               R"([{"type":"Integer","value":2},{"type":"Text","value":"two"}]],"offset":0})"},
          {"count_rows", R"({"id":"o","object":"say \"hi\" there"})", true, "2"},
          {"follow_key",
           R"({"id":"o","table":"say \"hi\" there","column":"c\"d","value":["Text","two"],"limit":1})",
           true,
           R"({"columns":)" + columns +
               R"(,"rows":[[{"type":"Integer","value":2},{"type":"Text","value":"two"}]],"offset":0})"},
          // The page only ever has the name with its replacement character.
          {"read_rows", "{\"id\":\"o\",\"object\":\"caf\xEF\xBF\xBD\",\"offset\":0,\"limit\":1}",
           false, "Query returned no rows"},
          {"count_rows", "{\"id\":\"o\",\"object\":\"caf\xEF\xBF\xBD\"}", false,
           "no such table: caf\xEF\xBF\xBD"},
      });
}

// The WAL database is chosen once but opened inside the loop, like p. Every command, close
// included, must leave the main file's bytes exactly as before.
TEST_F(Reads, BrowsingLeavesTheFilesAsTheyWere) {
  const fs::path wal = dir / "wal.db";
  exec(wal,
       "PRAGMA journal_mode=WAL; CREATE TABLE t(a INTEGER PRIMARY KEY, b);"
       "INSERT INTO t VALUES (1, 'x'), (2, NULL);");
  choose("w", wal);
  // Each tuple gives an id, its file, a table in it, and that table's key column, so the same
  // commands run against both files.
  for (const auto& [id, file, table, key] :
       {std::tuple{"p", file_, "people", "id"}, std::tuple{"w", wal, "t", "a"}}) {
    const std::string before = read_file(file);
    open(id);
    const std::string i = std::string(R"("id":")") + id + R"(")";
    const std::string t = std::string(R"("table":")") + table + R"(")";
    const std::string o = std::string(R"("object":")") + table + R"(")";
    const std::string k = std::string(R"("column":")") + key + R"(")";
    for (const auto& [command, args] : std::initializer_list<std::pair<const char*, std::string>>{
             {"list_objects", "{" + i + "}"},
             {"read_rows",
              "{" + i + "," + o + R"(,"offset":0,"limit":1000,"order":")" + key + R"("})"},
             {"count_rows", "{" + i + "," + o + "}"},
             {"file_facts", "{" + i + "}"},
             {"foreign_keys", "{" + i + "," + t + "}"},
             {"follow_key", "{" + i + "," + t + "," + k + R"(,"value":["Integer",1],"limit":5})"},
             {"check_integrity", "{" + i + "}"},
             {"close_database", "{" + i + "}"},
         }) {
      const auto answer = call(command, args);
      EXPECT_TRUE(answer.ok) << command << ": " << answer.body;
    }
    EXPECT_EQ(read_file(file), before) << file;
  }
}

}  // namespace
}  // namespace quillet
