#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>

#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Written first into a file so that the file counts as a project; project() puts it in front of
// the schema SQL it is given.
constexpr const char* kMark = "PRAGMA application_id = 1364543820;";
// The exact refusal text expected when a save targets a database that lacks the marker.
constexpr const char* kNotProject =
    "Saved queries are kept in an Quillet project, and this file is an ordinary database, so "
    "nothing was added to it. New Project on the File page makes a project.";
// Used with regex_match, so the whole value must fit: a four-digit year, month, day, time to the
// second and a trailing Z, with nothing after it.
constexpr const char* kWhen = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)";

// Column 0 and 1 of every row of a query, read through a connection of its own.
std::map<std::string, std::string> pairs(const fs::path& file, const char* sql) {
  std::map<std::string, std::string> rows;
  sqlite3* db = nullptr;
  // A separate read-only connection sees only what the command under test has committed.
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Column 1 may be NULL, so it is stored as the text NULL and every map value stays a string;
      // if column 0 repeats, the later row wins.
      const auto* value = sqlite3_column_text(s, 1);
      rows[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
          value ? reinterpret_cast<const char*>(value) : "NULL";
    }
  }
  // When prepare fails, s stays null, and finalizing a null statement is a no-op in SQLite, so
  // this cleanup runs on both paths.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

// Gives an empty map when the properties table does not exist, because prepare fails and no row is
// read.
std::map<std::string, std::string> about(const fs::path& file) {
  return pairs(file, "SELECT key, value FROM quillet_about");
}

// Relies on quoted producing a JSON string literal, which the name with embedded quotes and
// guillemets in the round-trip test needs.
std::string save(std::string_view id, std::string_view name, std::string_view sql) {
  return "{\"id\":" + quoted(id) + ",\"name\":" + quoted(name) + ",\"sql\":" + quoted(sql) + "}";
}

// Adds the two files that decide whether, and under what name, a save is stamped.
class Projects : public DbCommands {
 protected:
  void SetUp() override {
    // The account name has leading, trailing and inner runs of whitespace; the stamping test
    // expects it trimmed, with the inner run collapsed to one space.
    settings_ =
        fs::path(std::getenv("XDG_CONFIG_HOME")) / "example.corvane.quillet" / "settings.json";
    prefs_ = fs::path(std::getenv("LOCALAPPDATA")) / "Corvane" / "prefs.json";
    fs::create_directories(settings_.parent_path());
    fs::create_directories(prefs_.parent_path());
    write_file(settings_, R"({"accountName": "  Ann \t Lee "})");
    write_file(prefs_, R"({"nameInDocuments": true})");
  }
  // Removing both files keeps a switched-off preference, such as the one the stamping test writes,
  // from leaking into later tests.
  void TearDown() override {
    fs::remove(settings_);
    fs::remove(prefs_);
  }
  // The file must exist with its marker before choose and open register it; editing defaults to
  // true so that saves are allowed.
  fs::path project(std::string_view id, const std::string& sql = "", bool editing = true) {
    const fs::path file = dir / (std::string(id) + ".quil");
    exec(file, kMark + sql);
    choose(id, file);
    open(id, editing);
    return file;
  }
  fs::path settings_;
  fs::path prefs_;
};

// The names are compared byte by byte. "Trees" sorts before "trees" because 'T' (0x54) comes
// before 't' (0x74), and the name that starts with a space sorts first because a space is 0x20.
// Saving "trees" again replaces its SELECT 1 with SELECT 3 and adds no entry.
TEST_F(Projects, SavedQueriesRoundTripInOrderOfName) {
  const fs::path file = project("p");
  struct Step {
    const char* name;
    const char* sql;
    Json listed;
  };
  const Step steps[] = {
      {"trees", "SELECT 1", Json::parse(R"([{"title":"trees","sql":"SELECT 1"}])")},
      {"Trees", "SELECT 2",
       Json::parse(R"([{"title":"Trees","sql":"SELECT 2"},{"title":"trees","sql":"SELECT 1"}])")},
      {"trees", "SELECT 3",
       Json::parse(R"([{"title":"Trees","sql":"SELECT 2"},{"title":"trees","sql":"SELECT 3"}])")},
      {" «arbres» \"?1\" ", "SELECT '?' -- ;",
       Json::parse(
           R"([{"title":" «arbres» \"?1\" ","sql":"SELECT '?' -- ;"},{"title":"Trees","sql":"SELECT 2"},{"title":"trees","sql":"SELECT 3"}])")},
  };
  for (const auto& s : steps) {
    // The save's own answer must already equal the full list, and a separate list_queries call
    // must agree with it.
    EXPECT_EQ(Json::parse(result_of("save_query", save("p", s.name, s.sql))), s.listed) << s.name;
    EXPECT_EQ(Json::parse(result_of("list_queries", R"({"id":"p"})")), s.listed) << s.name;
  }
  // The creation time is the save's, in whole seconds.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // created is read as whole seconds since the epoch; at throws if the row is missing, which fails
  // the test.
  const auto created =
      std::stoll(pairs(file, "SELECT name, created FROM quillet_query").at("trees"));
  EXPECT_LE(created, now);
  EXPECT_GE(created, now - 60);
}

// The properties table already exists here with a row of someone else's, so stamping must add to
// it and keep that row.
TEST_F(Projects, EverySaveStampsTheProjectsProperties) {
  const fs::path file =
      project("p",
              "CREATE TABLE quillet_about(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
              "INSERT INTO quillet_about VALUES ('theirs', 'kept');");
  result_of("save_query", save("p", "a", "SELECT 1"));
  auto first = about(file);
  EXPECT_EQ(first["generator"], "Corvane Quillet 0.8.0");
  EXPECT_EQ(first["lastSavedBy"], "Ann Lee");
  EXPECT_EQ(first["theirs"], "kept");
  EXPECT_TRUE(std::regex_match(first["modified"], std::regex(kWhen))) << first["modified"];
  // On the first save, created and modified are stamped with the same instant.
  EXPECT_EQ(first["created"], first["modified"]);

  // The name switched off: no saver any more.
  write_file(prefs_, R"({"nameInDocuments": false})");
  result_of("save_query", save("p", "b", "SELECT 2"));
  auto second = about(file);
  EXPECT_EQ(second.count("lastSavedBy"), 0u);
  EXPECT_EQ(second["created"], first["created"]);
  // The timestamps have a fixed width, so comparing them as strings orders them by time.
  EXPECT_GE(second["modified"], first["modified"]);
  // The four keys left are generator, theirs, created and modified; with the preference off,
  // lastSavedBy is removed, not just left stale.
  EXPECT_EQ(second.size(), 4u);
}

// There are three refusals: plain has no marker, browsed is a project opened without editing, and
// nobody is never chosen, so its id is unknown.
TEST_F(Projects, SavesRefusedWhereTheyDoNotBelong) {
  struct Case {
    const char* id;
    std::string sql;
    bool project;
    bool editing;
    std::string error;
  };
  const Case cases[] = {
      {"plain", "CREATE TABLE t(a);", false, true, kNotProject},
      {"browsed", "", true, false, "this database is open read-only: opened for browsing"},
      {"nobody", "", true, true, std::string(kNotOpen)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const fs::path file = dir / (std::string(c.id) + ".db");
    exec(file, (c.project ? std::string(kMark) : std::string()) + c.sql);
    // Skipping choose and open for "nobody" leaves its id unregistered, which yields the not-open
    // sentence.
    if (std::string_view(c.id) != "nobody") {
      choose(c.id, file);
      open(c.id, c.editing);
    }
    // The file is compared byte for byte before and after, so a refusal that still wrote anything
    // would fail.
    const std::string before = read_file(file);
    EXPECT_EQ(error_of("save_query", save(c.id, "q", "SELECT 1")), c.error);
    EXPECT_TRUE(read_file(file) == before);
  }
}

// Listing reads whatever table has the saved-query name, even in a file without the marker
// (borrowed); files without that table, GeoPackage included, answer an empty list.
TEST_F(Projects, ListingAnswersEmptyWhereNothingIsKept) {
  struct Case {
    const char* id;
    std::string sql;
    std::string answer;
  };
  const Case cases[] = {
      {"plain", "CREATE TABLE t(a);", "[]"},
      {"geopackage",
       "PRAGMA application_id = 1196444487; CREATE TABLE gpkg_contents(table_name TEXT);", "[]"},
      {"borrowed",
       "CREATE TABLE quillet_query(name TEXT, sql TEXT); INSERT INTO quillet_query VALUES ('x', "
       "'SELECT 1');",
       R"([{"title":"x","sql":"SELECT 1"}])"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / (std::string(c.id) + ".db");
    exec(file, c.sql);
    choose(c.id, file);
    open(c.id);
    EXPECT_EQ(result_of("list_queries", "{\"id\":" + quoted(c.id) + "}"), c.answer) << c.id;
  }
  // A NULL name in column 0 must produce a column-specific error, not an empty or partial list.
  exec(dir / "broken.db",
       "CREATE TABLE quillet_query(name TEXT, sql TEXT); INSERT INTO quillet_query VALUES (NULL, "
       "'SELECT 1');");
  choose("broken", dir / "broken.db");
  open("broken");
  EXPECT_EQ(error_of("list_queries", R"({"id":"broken"})"),
            "column 0 holds NULL where text was expected");
  EXPECT_EQ(error_of("list_queries", R"({"id":"nobody"})"), std::string(kNotOpen));
  // A throw while the open-databases map is locked drops the guard during unwinding; afterwards
  // the test expects commands for the already-open "plain" to answer the not-open sentence.
  try {
    auto guard = host.maps.open.lock();
    throw std::runtime_error("a command failed while holding the map");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error_of("list_queries", R"({"id":"plain"})"), std::string(kNotOpen));
  EXPECT_EQ(error_of("save_query", save("plain", "q", "SELECT 1")), std::string(kNotOpen));
}

// The properties table has no value column, so the stamp's insert fails, while the saved query
// itself must stand.
TEST_F(Projects, AFailedStampIsOneLineOnStandardErrorAndTheSaveStands) {
  const fs::path file =
      project("p", "CREATE TABLE quillet_about(key TEXT PRIMARY KEY, note TEXT);");
  ::testing::internal::CaptureStderr();
  const auto answer = call("save_query", save("p", "kept", "SELECT 1"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The save still answers success with the updated list.
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.body, R"([{"title":"kept","sql":"SELECT 1"}])");
  EXPECT_TRUE(
      log.find("quillet: the project's properties were not updated: table quillet_about has "
               "no column named value") != std::string::npos)
      << log;
  // Exactly one newline means the failure is reported as a single line of standard error.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // The properties' transaction left nothing behind; the query stays.
  EXPECT_EQ(pairs(file, "SELECT key, note FROM quillet_about").size(), 0u);
  EXPECT_EQ(pairs(file, "SELECT name, sql FROM quillet_query").at("kept"), "SELECT 1");
}

}  // namespace
}  // namespace quillet
