/*
 * Checks that commands sent back to back, before any answer arrives, still see one another's
 * effects. Each scenario starts several commands through the fixture, waits only afterwards, and
 * compares the answers or the files with what running the commands in order would give. A slow
 * recursive query keeps a file's lane busy so that later commands have a chance to overtake.
 * Seventy files reading endless views show that busy files block neither commands that touch no
 * file nor other files. An outside exclusive lock and name changes show that an id stays with the
 * file it opened.
 */
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corv/db/connection.hpp"
#include "db_fixtures.hpp"
#include "test_support/name_changes.hpp"

// Commands sent without waiting for answers, as a busy page or a script sends them:
// whatever can see what an earlier command does sees it, whichever queue each runs in.
namespace quillet {
namespace {

using namespace quillet::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Each scenario runs this many times, because an overtaking command shows up only now and then;
// the workspace row's expected count also depends on it.
constexpr int kRepetitions = 20;

// Holds a file's lane for a while, so that anything that could overtake it does.
const std::string kSlowQuery =
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300000) "
    "SELECT count(*) FROM c";

// JSON-quotes a string: a"b becomes "a\"b".
std::string js(std::string_view text) { return Json(std::string(text)).dump(); }

// Example: id "ax", n 3 gives
// {"id":"ax","change":{"Insert":{"table":"t","columns":["n"],"values":[{"type":"Integer","value":3}]}}}.
std::string insert_args(std::string_view id, int n) {
  return R"({"id":)" + js(id) +
         R"(,"change":{"Insert":{"table":"t","columns":["n"],"values":[{"type":"Integer","value":)" +
         std::to_string(n) + "}]}}}";
}

// Reads the file through a read-only connection of its own, apart from the program's. Returns the
// first column of the first row as text, or "cannot open", "no row" or "NULL".
std::string first_cell(const fs::path& file, const char* sql) {
  auto db = corv::db::open_connection(file, SQLITE_OPEN_READONLY);
  if (!db) return "cannot open";
  sqlite3_stmt* s = nullptr;
  std::string out = "no row";
  if (sqlite3_prepare_v2(db->get(), sql, -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(s, 0);
    out = text ? reinterpret_cast<const char*>(text) : "NULL";
  }
  sqlite3_finalize(s);
  return out;
}

class ArrivalOrder : public DbCommands {
 protected:
  // Before each test: every save dialog is answered, and a settings file with an account name is
  // written.
  void SetUp() override {
    // Every save dialog answers a new name beside the tests' files; there is no open one.
    host.show_dialog = [this](desktop::DialogRequest request, desktop::DialogSender sender) {
      // The counter makes each answered name unique: the first export suggesting count.csv is
      // saved as answer-1-count.csv.
      sender.send(dir / ("answer-" + std::to_string(++answers_) + "-" +
                         request.default_name.value_or("file")));
    };
    const fs::path settings =
        fs::path(std::getenv("XDG_CONFIG_HOME")) / "example.corvane.quillet" / "settings.json";
    fs::create_directories(settings.parent_path());
    write_file(settings, R"({"accountName": "Ann Lee"})");
  }

  // Each table starts with one row holding 0, so a count starts at 1.
  fs::path table_file(std::string_view name) {
    const fs::path file = dir / name;
    exec(file, "CREATE TABLE t(n INTEGER); INSERT INTO t VALUES (0);");
    return file;
  }

  // Waits up to 20 s. A timeout or a failed answer records a test failure and gives JSON null; a
  // good answer's body is parsed.
  static Json answer_of(std::future<desktop::Answer>& sent, std::string_view what) {
    if (sent.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << what << " did not answer";
      return nullptr;
    }
    const auto answer = sent.get();
    EXPECT_TRUE(answer.ok) << what << ": " << answer.body;
    return answer.ok ? Json::parse(answer.body) : Json(nullptr);
  }

 private:
  // Atomic, because the dialog callback may run on the command threads.
  std::atomic<int> answers_{0};
};

TEST_F(ArrivalOrder, EachLaterCommandSeesWhatTheEarlierOnesDid) {
  struct Row {
    const char* why;
    std::function<void(int)> repetition;
  };
  const Row rows[] = {
      {"apply, then an export of a count",
       [&](int rep) {
         // The first repetition chooses the file and opens it for editing; later repetitions keep
         // using it.
         if (rep == 0) {
           choose("ax", table_file("apply_export.db"));
           open("ax", true);
         }
         // The slow read holds ax's lane, so the stage, apply and export wait in line behind it.
         auto slow = start("run_query", R"({"id":"ax","sql":)" + js(kSlowQuery) + R"(,"limit":1})");
         auto staged = start("stage_change", insert_args("ax", rep + 1));
         auto applied = start("apply_changes", R"({"id":"ax"})");
         auto exported = start("export_csv", R"({"id":"ax","sql":"SELECT count(*) FROM t",)"
                                             R"("suggested":"count.csv","wkt":false})");
         answer_of(slow, "the slow read");
         answer_of(staged, "stage_change");
         answer_of(applied, "apply_changes");
         const Json summary = answer_of(exported, "export_csv");
         ASSERT_TRUE(summary.is_object());
         // Row 0 plus one insert per repetition so far: at repetition 0 the export reads
         // "count(*)\n2\n".
         EXPECT_EQ(read_file(summary["path"].get<std::string>()),
                   "count(*)\n" + std::to_string(rep + 2) + "\n");
       }},
      {"open, then the integrity check",
       [&](int rep) {
         const std::string id = "ic" + std::to_string(rep);
         choose(id, table_file(id + ".db"));
         auto opened = start("open_database", R"({"id":)" + js(id) + R"(,"editing":false})");
         auto checked = start("check_integrity", R"({"id":)" + js(id) + "}");
         answer_of(opened, "open_database");
         // An empty array means the check found nothing wrong.
         EXPECT_EQ(answer_of(checked, "check_integrity"), Json::array());
       }},
      {"open, then the recent list",
       [&](int rep) {
         const std::string id = "rl" + std::to_string(rep);
         choose(id, table_file(id + ".db"));
         // Only this open can then put it in the list, which keeps the newest few.
         fs::remove(StateHome::recent_store());
         auto opened = start("open_database", R"({"id":)" + js(id) + R"(,"editing":false})");
         auto recent = start("recent_databases", "{}");
         answer_of(opened, "open_database");
         const Json listed = answer_of(recent, "recent_databases");
         ASSERT_TRUE(listed.is_array());
         ASSERT_EQ(listed.size(), 1u);
         EXPECT_EQ(listed[0]["name"], id + ".db");
       }},
      {"open, then a workspace save",
       [&](int rep) {
         if (rep == 0) {
           // Closes the first row's file so that it is not counted among the workspace's
           // databases.
           EXPECT_EQ(result_of("close_database", R"({"id":"ax"})"), "null");
         }
         const std::string id = "ws" + std::to_string(rep);
         choose(id, table_file(id + ".db"));
         auto opened = start("open_database", R"({"id":)" + js(id) + R"(,"editing":false})");
         auto saved = start("save_workspace", R"({"queries":[]})");
         answer_of(opened, "open_database");
         const Json workspace = answer_of(saved, "save_workspace");
         ASSERT_TRUE(workspace.is_object());
         // The files of the rows before stay open: those of the two rows above, and this
         // row's own.
         EXPECT_EQ(workspace["databases"], 2 * kRepetitions + rep + 1);
       }},
      {"the name switch, then a new project",
       [&](int rep) {
         // Odd repetitions turn the switch on and even ones off, so each repetition changes it.
         const bool on = rep % 2 == 1;
         auto set = start("name_in_documents_set", on ? R"({"on":true})" : R"({"on":false})");
         auto made = start("new_project", "{}");
         answer_of(set, "name_in_documents_set");
         const Json chosen = answer_of(made, "new_project");
         ASSERT_TRUE(chosen.is_object());
         fs::path file;
         {
           // The lock is dropped when the block ends, before the file is read.
           auto paths = host.maps.paths.lock();
           file = *paths.find(chosen["id"].get<std::string>());
         }
         // One lastSavedBy row is expected when the switch was on as the project was made.
         EXPECT_EQ(first_cell(file, "SELECT count(*) FROM quillet_about WHERE key = 'lastSavedBy'"),
                   on ? "1" : "0");
       }},
      {"stage and apply under one id, then a read under another id of the same file",
       [&](int rep) {
         // One file under two ids: "one" opened for editing, "two" for reading.
         if (rep == 0) {
           const fs::path file = table_file("two_ids.db");
           choose("one", file);
           choose("two", file);
           open("one", true);
           open("two");
         }
         // The slow read holds the lane under "two", so the stage and apply under "one" must still
         // come before the count under "two".
         auto slow =
             start("run_query", R"({"id":"two","sql":)" + js(kSlowQuery) + R"(,"limit":1})");
         auto staged = start("stage_change", insert_args("one", rep + 1));
         auto applied = start("apply_changes", R"({"id":"one"})");
         auto counted =
             start("run_query", R"({"id":"two","sql":"SELECT count(*) FROM t","limit":1})");
         answer_of(slow, "the slow read");
         answer_of(staged, "stage_change");
         answer_of(applied, "apply_changes");
         const Json result = answer_of(counted, "the read under the other id");
         ASSERT_TRUE(result.is_object());
         // The count under "two" sees the insert just applied under "one": rep + 2 rows.
         EXPECT_EQ(result["rows"][0][0]["value"], rep + 2);
       }},
      {"close, then open",
       [&](int rep) {
         if (rep == 0) {
           choose("co", table_file("close_open.db"));
           open("co");
         }
         // Close and open are sent together; a count of "1" afterwards shows the open ran after
         // the close and left the file open.
         auto closed = start("close_database", R"({"id":"co"})");
         auto opened = start("open_database", R"({"id":"co","editing":false})");
         answer_of(closed, "close_database");
         answer_of(opened, "open_database");
         EXPECT_EQ(result_of("count_rows", R"({"id":"co","object":"t"})"), "1");
       }},
  };
  // The first fatal failure stops the test, as each repetition builds on what earlier ones left.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    for (int rep = 0; rep < kRepetitions; ++rep) {
      SCOPED_TRACE("repetition " + std::to_string(rep));
      row.repetition(rep);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Past the 64 workers the lanes once had: the bound counts busy files (256 of them),
// and commands that see no file have workers of their own.
TEST_F(ArrivalOrder, LongReadsOfManyFilesHoldUpNeitherCommandsThatSeeNothingNorAnotherFile) {
  // More busy files than the 64 workers mentioned above.
  constexpr int kBusyFiles = 70;
  auto busy = [](int i) { return "busy" + std::to_string(i); };
  const fs::path endless_view = dir / "endless.db";
  // The view never ends on its own: count(*) over it runs until the read is stopped.
  exec(endless_view,
       "CREATE VIEW v AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
       "SELECT x FROM c;");
  for (int i = 0; i < kBusyFiles; ++i) {
    const fs::path file = dir / (busy(i) + ".db");
    fs::copy_file(endless_view, file);
    choose(busy(i), file);
    open(busy(i));
  }
  choose("idle", table_file("idle.db"));
  std::vector<std::future<desktop::Answer>> endless;
  for (int i = 0; i < kBusyFiles; ++i) {
    endless.push_back(start(
        "run_query", R"({"id":)" + js(busy(i)) + R"(,"sql":"SELECT count(*) FROM v","limit":1})"));
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto all_running = [&] {
    for (int i = 0; i < kBusyFiles; ++i) {
      if (!host.reads.running(busy(i))) return false;
    }
    return true;
  };
  // running() is true only once a read has registered its connection, so this waits until all 70
  // reads are in SQLite, for at most 60 s.
  while (!all_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(all_running());

  // about_info touches no file, and the idle file's open and count go through its own lane, so all
  // three must answer while the 70 reads run.
  EXPECT_NE(result_of("about_info"), "");
  open("idle");
  EXPECT_EQ(result_of("count_rows", R"({"id":"idle","object":"t"})"), "1");
  // All of that while every long read still ran.
  for (auto& read : endless) EXPECT_NE(read.wait_for(0s), std::future_status::ready);

  std::vector<std::future<desktop::Answer>> closed;
  for (int i = 0; i < kBusyFiles; ++i)
    closed.push_back(start("close_database", R"({"id":)" + js(busy(i)) + "}"));
  // Each close answers null; the CloseFile arrival stops the reads of the same id, which then
  // answer with kReadStopped.
  for (auto& close : closed) EXPECT_EQ(answer_of(close, "close_database"), nullptr);
  for (auto& read : endless) {
    // Twenty seconds to answer, once the close has stopped the read.
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(read.get().body, kReadStopped);
  }
}

// Holds the file locked through a connection of its own: a read of the file waits for
// it (within the busy timeout), and with the read its whole lane, until it is let go.
class LockedFile {
 public:
  // BEGIN EXCLUSIVE holds the file's write lock until let_go. If the connection or the BEGIN
  // fails, locked() is false.
  explicit LockedFile(const fs::path& file)
      : db_(corv::db::open_connection(file, SQLITE_OPEN_READWRITE)) {
    locked_ =
        db_ && sqlite3_exec(db_->get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() { let_go(); }

  bool locked() const { return locked_; }
  // std::exchange makes the rollback run once; the destructor's later call does nothing.
  void let_go() {
    if (std::exchange(locked_, false))
      sqlite3_exec(db_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  std::expected<corv::db::Connection, corv::db::DbError> db_;
  bool locked_ = false;
};

// Each answer with its place among the answers, which within a lane is the order the
// commands ran in.
struct Placed {
  // The answer as the resolver got it.
  desktop::Answer answer;
  // 1 for the first answer after the counter is reset, and so on.
  int place = 0;
};

// For each kind of name change, each follow-up command and each repetition: a read blocked on the
// outside lock holds the lane while the name changes underneath, and the commands queued behind it
// must act on the file the id opened.
TEST_F(ArrivalOrder, AnIdKeepsTheFileItOpenedWhateverHappensToItsName) {
  enum class Then { Stage, Apply, ReadAnotherId };
  const std::pair<Then, const char*> thens[] = {
      {Then::Stage, "stage, then stage"},
      {Then::Apply, "stage, then apply"},
      {Then::ReadAnotherId, "stage and apply on one id, then read on another"},
  };
  // Counts answers as they come in, giving each its place.
  std::atomic<int> answered{0};
  auto send = [&](std::string_view name, const std::string& args) {
    auto placed = std::make_shared<std::promise<Placed>>();
    auto future = placed->get_future();
    // Calls handle_call directly, so that the resolver records the place together with the answer.
    handle_call(host, runtime,
                desktop::InvokeCall{std::string(name), args,
                                    desktop::Resolver([&answered, placed](desktop::Answer a) {
                                      placed->set_value({std::move(a), ++answered});
                                    })});
    return future;
  };
  auto placed_of = [](std::future<Placed>& sent, std::string_view what) {
    if (sent.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << what << " did not answer";
      return Placed{};
    }
    return sent.get();
  };
  // Zero when the id has no staged entry.
  const auto staged_count = [&](const std::string& id) {
    auto pending = host.maps.pending.lock();
    const auto* staged = pending.find(id);
    return staged ? staged->list.size() : 0u;
  };

  for (const auto& [change, changed] : test_support::kNameChanges) {
    for (const auto& [then, what] : thens) {
      SCOPED_TRACE(std::string(changed) + "; " + what);
      for (int rep = 0; rep < kRepetitions; ++rep) {
        SCOPED_TRACE("repetition " + std::to_string(rep));
        // Example: change 1, follow-up 2, repetition 5 gives "n12-5", so every run has files of
        // its own.
        const std::string stem = "n" + std::to_string(static_cast<int>(change)) +
                                 std::to_string(static_cast<int>(then)) + "-" + std::to_string(rep);
        const fs::path file = table_file(stem + ".db");
        const fs::path link = dir / (stem + "-link.db");
        const fs::path elsewhere = table_file(stem + "-elsewhere.db");
        fs::create_symlink(file, link);
        // One id by the name that changes, one by the file's own name.
        const fs::path reached = change == test_support::NameChange::Repointed ? link : file;
        const std::string one = stem + "-one";
        const std::string two = stem + "-two";
        choose(one, reached);
        choose(two, file);
        open(one, true);
        open(two, true);

        // With the file locked from outside, the slow read waits on it within the busy timeout and
        // so holds the lane.
        LockedFile lock(file);
        ASSERT_TRUE(lock.locked());
        answered = 0;
        auto slow = send("run_query",
                         R"({"id":)" + js(one) + R"(,"sql":"SELECT count(*) FROM t","limit":1})");
        auto staged = send("stage_change", insert_args(one, 1));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The name changes only once the read is registered and waiting, so the change happens
        // after the file was opened and before the queued commands run.
        while (!host.reads.running(one) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
        test_support::change_name(change, file, link, elsewhere);
        auto next = then == Then::Stage ? send("stage_change", insert_args(one, 2))
                                        : send("apply_changes", R"({"id":)" + js(one) + "}");
        std::future<Placed> read;
        if (then == Then::ReadAnotherId) {
          read =
              send("read_rows", R"({"id":)" + js(two) + R"(,"object":"t","offset":0,"limit":9})");
        }
        // Releasing the lock lets the read finish and the queued commands run.
        lock.let_go();

        const auto slow_answer = placed_of(slow, "the slow read");
        const auto first = placed_of(staged, "the first stage");
        const auto second = placed_of(next, "the command after the change");
        // Places 1, 2 and 3: the read, the first stage and the follow-up answer in the order they
        // were sent.
        EXPECT_EQ(slow_answer.place, 1);
        EXPECT_EQ(first.place, 2);
        EXPECT_EQ(second.place, 3);
        EXPECT_NE(first.answer.body.find(R"("count":1,)"), std::string::npos) << first.answer.body;
        const std::string moved =
            reached.filename().string() +
            " was moved, replaced or deleted after it was opened, so nothing was written. Close "
            "it and open it again.";
        // A second stage still succeeds and counts 2, but an apply refuses with the moved message
        // and both changes stay staged; an apply as the follow-up refuses and leaves the single
        // change staged.
        if (then == Then::Stage) {
          EXPECT_NE(second.answer.body.find(R"("count":2,)"), std::string::npos)
              << second.answer.body;
          EXPECT_EQ(error_of("apply_changes", R"({"id":)" + js(one) + "}"), moved);
          EXPECT_EQ(staged_count(one), 2u);
        } else {
          EXPECT_FALSE(second.answer.ok);
          EXPECT_EQ(second.answer.body, moved);
          EXPECT_EQ(staged_count(one), 1u);
        }
        if (then == Then::ReadAnotherId) {
          const auto rows = placed_of(read, "the read under the other id");
          EXPECT_EQ(rows.place, 4);
          EXPECT_TRUE(rows.answer.ok) << rows.answer.body;
          // The other id still reads the single row of 0: the refused apply wrote nothing.
          EXPECT_NE(rows.answer.body.find(R"("rows":[[{"type":"Integer","value":0}]])"),
                    std::string::npos)
              << rows.answer.body;
        }
        // Reads go on where SQLite can: the open file is still there to read.
        EXPECT_EQ(result_of("count_rows", R"({"id":)" + js(one) + R"(,"object":"t"})"), "1");
        // Each repetition clears its staged changes and closes both ids, so no state reaches the
        // next one.
        result_of("discard_changes", R"({"id":)" + js(one) + "}");
        result_of("close_database", R"({"id":)" + js(one) + "}");
        result_of("close_database", R"({"id":)" + js(two) + "}");
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace quillet
