#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixtures.hpp"
#include "layer_fixtures.hpp"
#include "quillet/page_session.hpp"
#include "quillet/read_watch.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using namespace std::chrono_literals;

// A view without end beside a small table, and a second file with a table.
constexpr std::string_view kEndlessSql = R"(
  CREATE TABLE t(x INTEGER);
  INSERT INTO t VALUES (1), (2), (3);
  CREATE VIEW v AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c;
)";

class StoppedReads : public DbCommands {
 protected:
  void SetUp() override {
    exec(dir / "endless.db", std::string(kEndlessSql));
    exec(dir / "other.db", "CREATE TABLE u(y TEXT); INSERT INTO u VALUES ('here');");
    choose("p", dir / "endless.db");
    choose("q", dir / "other.db");
    open("p");
  }

  // Starts a read that never ends by itself and waits until its statement runs.
  std::future<desktop::Answer> stuck(std::string_view name, std::string_view args) {
    auto future = start(name, args);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!host.reads.running("p") && std::chrono::steady_clock::now() < deadline) {
      EXPECT_NE(future.wait_for(1ms), std::future_status::ready) << name << " ended by itself";
    }
    EXPECT_TRUE(host.reads.running("p")) << name << " never started";
    return future;
  }

  static desktop::Answer answer_of(std::future<desktop::Answer>& future) {
    if (future.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return future.get();
  }
};

const std::string kCountV = R"({"id":"p","object":"v"})";
const std::string kCountInConsole = R"({"id":"p","sql":"SELECT count(*) FROM v","limit":500})";
const std::string kSortedV =
    R"({"id":"p","object":"v","offset":0,"limit":100,"order":"x","descending":true})";

TEST_F(StoppedReads, AnEndlessReadStopsWhenThePageMovesOn) {
  struct Case {
    const char* why;
    std::string stuck_command, stuck_args;
    std::string next_command, next_args, next_answer;
  };
  const std::string t_page =
      R"({"columns":[)" + testing::column("x", "INTEGER") +
      R"(],"rows":[[{"type":"Integer","value":1}],[{"type":"Integer","value":2}],[{"type":"Integer","value":3}]],"offset":0})";
  const Case cases[] = {
      {"count, then another table", "count_rows", kCountV, "read_rows",
       R"({"id":"p","object":"t","offset":0,"limit":100})", t_page},
      {"count, then choosing the same view again", "count_rows", kCountV, "foreign_keys",
       R"({"id":"p","table":"v"})", "[]"},
      {"count, then the other table's count", "count_rows", kCountV, "count_rows",
       R"({"id":"p","object":"t"})", "3"},
      {"sorted page, then another table", "read_rows", kSortedV, "read_rows",
       R"({"id":"p","object":"t","offset":0,"limit":100})", t_page},
      {"sorted page, then another page", "read_rows", kSortedV, "read_rows",
       R"({"id":"p","object":"v","offset":0,"limit":2})",
       R"({"columns":[)" + testing::column("x", "") +
           R"(],"rows":[[{"type":"Integer","value":1}],[{"type":"Integer","value":2}]],"offset":0})"},
      {"count, then closing the file", "count_rows", kCountV, "close_database", R"({"id":"p"})",
       "null"},
      {"sorted page, then closing the file", "read_rows", kSortedV, "close_database",
       R"({"id":"p"})", "null"},
      {"console statement, then closing the file", "run_query", kCountInConsole, "close_database",
       R"({"id":"p"})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    open("p");
    auto stopped = stuck(c.stuck_command, c.stuck_args);
    auto next = start(c.next_command, c.next_args);
    const auto first = answer_of(stopped);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.body, kReadStopped);
    const auto second = answer_of(next);
    EXPECT_TRUE(second.ok) << second.body;
    EXPECT_EQ(second.body, c.next_answer);
  }
  // The last case closed the file for real.
  EXPECT_EQ(error_of("count_rows", R"({"id":"p","object":"t"})"), kNotOpen);
  // Every read leaves the watch, though only once its job ends, just after its answer:
  // the count refused above, in another lane than this close, may still be in it.
  EXPECT_EQ(result_of("close_database", R"({"id":"q"})"), "null");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host.reads.in_flight() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(host.reads.in_flight(), 0u);
}

TEST_F(StoppedReads, OpeningAnotherFileStopsNothingAndOpens) {
  auto count = stuck("count_rows", kCountV);
  EXPECT_TRUE(call("open_database", R"({"id":"q","editing":false})").ok);
  EXPECT_EQ(result_of("count_rows", R"({"id":"q","object":"u"})"), "1");
  EXPECT_TRUE(host.reads.running("p"));
  EXPECT_NE(count.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(result_of("close_database", R"({"id":"p"})"), "null");
  EXPECT_EQ(answer_of(count).body, kReadStopped);
}

TEST_F(StoppedReads, OtherFilesAndCommandsWithoutADatabaseAnswerWhileAReadRuns) {
  open("q");
  auto count = stuck("count_rows", kCountV);
  // Nothing stops the endless count: each of these answers beside it.
  struct Case {
    const char* command;
    const char* args;
    const char* answer_part;
  };
  const Case cases[] = {
      {"read_rows", R"({"id":"q","object":"u","offset":0,"limit":10})", R"("value":"here")"},
      {"count_rows", R"({"id":"q","object":"u"})", "1"},
      {"list_objects", R"({"id":"q"})", R"("name":"u")"},
      {"about_info", "{}", R"("version")"},
      {"get_setting", R"({"key":"uiTheme"})", "null"},
      {"file_shape", R"({"id":"p"})", R"("database")"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.args);
    EXPECT_TRUE(answer.ok) << c.command << ": " << answer.body;
    EXPECT_NE(answer.body.find(c.answer_part), std::string::npos)
        << c.command << ": " << answer.body;
  }
  EXPECT_TRUE(host.reads.running("p"));
  EXPECT_NE(count.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(result_of("close_database", R"({"id":"p"})"), "null");
  EXPECT_EQ(answer_of(count).body, kReadStopped);
}

TEST_F(StoppedReads, AThirdFileOpensDuringTwoReadsAndClosingAFileStopsOnlyItsRead) {
  exec(dir / "endless2.db", std::string(kEndlessSql));
  exec(dir / "third.db", "CREATE TABLE w(z); INSERT INTO w VALUES (7);");
  choose("e", dir / "endless2.db");
  choose("r", dir / "third.db");
  open("e");
  const std::string count_e = R"({"id":"e","object":"v"})";
  auto both = [&] {
    auto on_p = stuck("count_rows", kCountV);
    auto on_e = start("count_rows", count_e);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!host.reads.running("e") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(host.reads.running("e"));
    return std::pair(std::move(on_p), std::move(on_e));
  };

  // The third file opens and reads beside both; then closing a file stops its read
  // alone and waits for nothing else.
  {
    auto [on_p, on_e] = both();
    const auto third = call("open_database", R"({"id":"r","editing":false})");
    EXPECT_TRUE(third.ok) << third.body;
    EXPECT_EQ(result_of("count_rows", R"({"id":"r","object":"w"})"), "1");
    EXPECT_TRUE(host.reads.running("p"));
    EXPECT_TRUE(host.reads.running("e"));
    EXPECT_EQ(result_of("close_database", R"({"id":"p"})"), "null");
    EXPECT_EQ(answer_of(on_p).body, kReadStopped);
    EXPECT_EQ(error_of("count_rows", R"({"id":"p","object":"t"})"), kNotOpen);
    EXPECT_NE(on_e.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(host.reads.running("e"));
    EXPECT_EQ(result_of("close_database", R"({"id":"e"})"), "null");
    EXPECT_EQ(answer_of(on_e).body, kReadStopped);
  }
  EXPECT_EQ(result_of("count_rows", R"({"id":"r","object":"w"})"), "1");
}

TEST_F(StoppedReads, AReadQueuedBehindTheStuckOneIsStoppedBeforeItRuns) {
  auto count = stuck("count_rows", kCountV);
  // A page of the counted view does not stop the count, so it waits behind it...
  auto page = start("read_rows", kSortedV);
  EXPECT_NE(page.wait_for(0s), std::future_status::ready);
  // ...and closing stops both, the queued one without running its endless sort.
  auto closed = start("close_database", R"({"id":"p"})");
  EXPECT_EQ(answer_of(count).body, kReadStopped);
  EXPECT_EQ(answer_of(page).body, kReadStopped);
  EXPECT_TRUE(answer_of(closed).ok);
}

TEST_F(StoppedReads, ALongSortCompletesWhenNothingReplacesIt) {
  exec(dir / "big.db",
       "CREATE TABLE big(n INTEGER, k INTEGER);"
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300000)"
       " INSERT INTO big SELECT i, (i * 7919) % 300007 FROM c;");
  choose("b", dir / "big.db");
  open("b");
  auto page =
      start("read_rows",
            R"({"id":"b","object":"big","offset":0,"limit":1,"order":"k","descending":true})");
  // The page's count of the same table and a read of another file come meanwhile.
  auto count = start("count_rows", R"({"id":"b","object":"big"})");
  auto other = start("count_rows", R"({"id":"p","object":"t"})");
  const auto sorted = answer_of(page);
  ASSERT_TRUE(sorted.ok) << sorted.body;
  // The largest k: i * 7919 mod 300007 reaches 300006 at exactly one i.
  EXPECT_NE(sorted.body.find(R"({"type":"Integer","value":300006}])"), std::string::npos)
      << sorted.body;
  EXPECT_EQ(answer_of(count).body, "300000");
  EXPECT_EQ(answer_of(other).body, "3");
}

TEST_F(StoppedReads, AMapReadReplacedByANewerReadOfTheSameLayerStops) {
  // A layer whose rows never end: its features in id order are never all sorted. A view
  // numbers its features by its first INTEGER column, which the joined table declares.
  const fs::path file = dir / "endless.gpkg";
  {
    GeoPackageWriter w(file);
    w.run(layer_schema("roads") +
          "CREATE TABLE ids(fid INTEGER); INSERT INTO ids VALUES (1);"
          "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
          "SELECT x + 1 FROM c) SELECT ids.fid AS fid, NULL AS geom FROM c, ids;"
          "INSERT INTO gpkg_contents VALUES ('endless', 'features', 'endless', NULL, 4326);"
          "INSERT INTO gpkg_geometry_columns VALUES ('endless', 'geom', 'GEOMETRY', 4326, 0, 0);");
    w.rows("roads", {{1, gp_point(1, 2)}});
  }
  choose("p", file);
  open("p");
  auto whole = stuck("read_layer", R"({"id":"p","layer":"endless"})");
  // Another layer does not replace it: it waits behind it in the file's lane.
  auto other = start("read_layer", R"({"id":"p","layer":"roads"})");
  auto panned = start("read_layer", R"({"id":"p","layer":"endless","area":[0,0,10,10]})");
  EXPECT_EQ(answer_of(whole).body, kReadStopped);
  const auto roads = answer_of(other);
  EXPECT_TRUE(roads.ok) << roads.body;
  EXPECT_NE(roads.body.find(R"("features":[[1,)"), std::string::npos) << roads.body;
  // The newer read runs until it is replaced in turn.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!host.reads.running("p") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_NE(panned.wait_for(0s), std::future_status::ready);
  auto zoomed = start("read_layer", R"({"id":"p","layer":"endless","area":[0,0,1,1]})");
  EXPECT_EQ(answer_of(panned).body, kReadStopped);
  EXPECT_EQ(result_of("close_database", R"({"id":"p"})"), "null");
  EXPECT_EQ(answer_of(zoomed).body, kReadStopped);
}

// The answer is written as the rows are read: a read stopped after it wrote features
// still answers only that it was stopped.
TEST_F(StoppedReads, AMapReadStoppedAfterItsFirstFeaturesAnswersStoppedAlone) {
  // Rows in id order without a sort; the third row's geometry never ends.
  const fs::path file = dir / "late.gpkg";
  {
    GeoPackageWriter w(file);
    w.run(layer_schema("roads") +
          "CREATE VIEW late AS SELECT fid, CASE WHEN fid < 3 THEN geom ELSE (WITH RECURSIVE "
          "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c) END AS geom "
          "FROM roads;"
          "INSERT INTO gpkg_contents VALUES ('late', 'features', 'late', NULL, 4326);"
          "INSERT INTO gpkg_geometry_columns VALUES ('late', 'geom', 'GEOMETRY', 4326, 0, 0);");
    w.rows("roads", {{1, gp_point(1, 2)}, {2, gp_point(3, 4)}, {3, gp_point(5, 6)}});
  }
  choose("p", file);
  open("p");
  auto whole = stuck("read_layer", R"({"id":"p","layer":"late"})");
  EXPECT_EQ(result_of("close_database", R"({"id":"p"})"), "null");
  const auto stopped = answer_of(whole);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.body, kReadStopped);
  // The same rows before the endless one answer whole.
  open("p");
  const std::string answered = result_of("read_layer", R"({"id":"p","layer":"roads","limit":2})");
  EXPECT_NE(answered.find(R"("features":[[1,[{"kind":"point","parts":[[[1.0,2.0]]]}]],[2,)"),
            std::string::npos)
      << answered;
  EXPECT_TRUE(answered.ends_with(R"("truncated":true,"area":null,"layer_extent":null})"))
      << answered;
}

// A file whose integrity check takes seconds: many rows under two indexes, and one row
// whose parent is not there, the check's one finding.
constexpr std::string_view kLongCheckSql = R"(
  CREATE TABLE people(id INTEGER PRIMARY KEY);
  CREATE TABLE orders(id INTEGER PRIMARY KEY, person INTEGER REFERENCES people(id), code TEXT,
                      n INTEGER);
  WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300000)
    INSERT INTO orders SELECT i, CASE i WHEN 1 THEN 99 END, hex(randomblob(16)), random() FROM c;
  CREATE INDEX orders_code ON orders(code);
  CREATE INDEX orders_n ON orders(n);
)";
constexpr std::string_view kLongCheckFindings =
    R"([{"subject":"orders","problem":"row 1 refers to a row of people that is not there"}])";

class StoppedChecks : public DbCommands {
 protected:
  void SetUp() override { exec(dir / "long.db", std::string(kLongCheckSql)); }

  // Chooses and opens the file under `id`, starts its check and waits until the check's
  // statements run.
  std::future<desktop::Answer> running_check(const std::string& id) {
    choose(id, dir / "long.db");
    open(id);
    auto check = start("check_integrity", R"({"id":)" + testing::quoted(id) + "}");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!host.reads.running(id) && check.wait_for(1ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_TRUE(host.reads.running(id)) << "the check never ran where a stop reaches it";
    return check;
  }

  // A newer page's begin, answered with the names of the files whose work it dropped.
  std::future<desktop::Answer> begin_newer_page() {
    auto promise = std::make_shared<std::promise<desktop::Answer>>();
    auto future = promise->get_future();
    begin_page(host, runtime, host.page_session.load() + 1,
               [promise](std::vector<std::string> dropped) {
                 std::string names = "[";
                 for (const auto& name : dropped)
                   names += (names.size() > 1 ? "," : "") + testing::quoted(name);
                 promise->set_value({true, names + "]"});
               });
    return future;
  }

  static desktop::Answer awaited(std::future<desktop::Answer>& future) {
    if (future.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return future.get();
  }
};

TEST_F(StoppedChecks, ACheckStopsOnlyWhenItsPageIsTakenOverOrItsFileClosed) {
  // What arrives while the check runs; "begin_page" is a newer page's begin, the rest
  // commands of the check's file, their arguments after its id.
  struct Arriving {
    std::string command, args, answer;
  };
  struct Case {
    const char* why;
    std::vector<Arriving> arriving;
    bool stopped;
  };
  const std::string people_page = R"({"columns":[)" +
                                  testing::column("id", "INTEGER", false, true) +
                                  R"(],"rows":[],"offset":0})";
  const Case cases[] = {
      {"a newer page begins", {{"begin_page", "", "[]"}}, true},
      {"the file is closed", {{"close_database", "", "null"}}, true},
      {"nothing arrives", {}, false},
      // As the page asks when another table is chosen: its keys, its first page, its count.
      {"another table is chosen, paged and counted",
       {{"foreign_keys", R"(,"table":"people")", "[]"},
        {"read_rows", R"(,"object":"people","offset":0,"limit":10)", people_page},
        {"count_rows", R"(,"object":"people")", "0"}},
       false},
      {"the checked table is counted", {{"count_rows", R"(,"object":"orders")", "300000"}}, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string id = "check" + std::to_string(++round);
    auto check = running_check(id);
    std::vector<std::future<desktop::Answer>> answers;
    for (const auto& a : c.arriving) {
      answers.push_back(a.command == "begin_page"
                            ? begin_newer_page()
                            : start(a.command, R"({"id":)" + testing::quoted(id) + a.args + "}"));
    }
    const auto checked = awaited(check);
    if (c.stopped) {
      EXPECT_FALSE(checked.ok);
      EXPECT_EQ(checked.body, kReadStopped);
    } else {
      EXPECT_TRUE(checked.ok) << checked.body;
      EXPECT_EQ(checked.body, kLongCheckFindings);
    }
    for (std::size_t k = 0; k < answers.size(); ++k) {
      const auto answered = awaited(answers[k]);
      EXPECT_TRUE(answered.ok) << c.arriving[k].command << ": " << answered.body;
      EXPECT_EQ(answered.body, c.arriving[k].answer) << c.arriving[k].command;
    }
  }
  // Each check leaves the watch once its job ends, just after its answer.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (host.reads.in_flight() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(host.reads.in_flight(), 0u);
}

}  // namespace
}  // namespace quillet
