/*
 * Tests the file commands by running them through the DbCommands fixture against real files in the
 * fixture's dir, with dialogs answered from a script. FileCommands swaps host.show_dialog for a
 * queue: each dialog takes the next queued path, an empty queue answers as cancelled, and every
 * request is recorded. Each test then files paths with choose, calls commands through result_of or
 * error_of, and inspects host.maps.paths and host.maps.open to see what was filed or opened.
 * answer_dialogs must come before any command that shows a dialog, and each such call uses up one
 * answer.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../commands/commands.hpp"
#include "corv/db/open_db.hpp"
#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
using Json = nlohmann::json;

// Sorting by name lets the result be compared with a literal vector, whatever order the tables
// were created in.
std::vector<std::string> table_names(const fs::path& file) {
  return test_support::column_texts(
      file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
}

class FileCommands : public DbCommands {
 protected:
  // Every dialog answers with the next of these (none: cancelled), and is noted.
  void answer_dialogs(std::vector<std::optional<fs::path>> answers) {
    answers_ = std::move(answers);
    // The lambda captures this, so the fixture must outlive any dialog the host shows.
    host.show_dialog = [this](desktop::DialogRequest request, desktop::DialogSender sender) {
      // Every request is kept, cancelled ones too, so tests can check the default_name offered.
      asked_.push_back(std::move(request));
      std::optional<fs::path> next;
      // An empty queue sends nullopt, which the commands treat as a cancelled dialog.
      if (!answers_.empty()) {
        next = answers_.front();
        answers_.erase(answers_.begin());
      }
      sender.send(next);
    };
  }
  // Never cleared, so after several answer_dialogs calls index 0 is still the first dialog of the
  // test.
  std::vector<desktop::DialogRequest> asked_;

 private:
  // Replaced whole by each answer_dialogs call; any unused answers are dropped.
  std::vector<std::optional<fs::path>> answers_;
};

// The queue {target, nullopt} serves the first call with target and the call further down with
// nullopt.
TEST_F(FileCommands, NewProjectMakesAStampedProjectAndFilesItUnopened) {
  const fs::path target = dir / "project.quil";
  answer_dialogs({target, std::nullopt});
  const Json chosen = Json::parse(result_of("new_project"));
  EXPECT_EQ(chosen["name"], "project.quil");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].default_name, "project.quil");
  EXPECT_EQ(table_names(target),
            (std::vector<std::string>{"quillet_about", "quillet_layout", "quillet_query"}));
  // Making the project files it but leaves the open map empty.
  EXPECT_TRUE(host.maps.open.lock().entries().empty());
  const Json info = Json::parse(open(chosen["id"].get<std::string>(), true));
  EXPECT_EQ(info["project"], true);
  EXPECT_EQ(info["read_only"], nullptr);

  // Cancelled: null, nothing filed.
  const auto filed = host.maps.paths.lock().entries().size();
  // This call uses the queued nullopt, so it answers "null" and the paths map keeps its size.
  EXPECT_EQ(result_of("new_project"), "null");
  EXPECT_EQ(host.maps.paths.lock().entries().size(), filed);

  // The file that is open now is never replaced by a new project.
  answer_dialogs({target});
  // target was opened above, so choosing it again is refused instead of overwriting it.
  EXPECT_EQ(error_of("new_project"),
            "project.quil is open in Quillet. Close it first, or choose another name.");
}

// Three dialogs are queued: the copy, a cancel, then the source itself.
TEST_F(FileCommands, SaveAsSqliteWritesAPlainCopyAndNamesIt) {
  const fs::path source = dir / "survey.quil";
  exec(source,
       "PRAGMA application_id = 1364543820; CREATE TABLE quillet_query (name, sql, created);"
       "CREATE TABLE birds (name); INSERT INTO birds VALUES ('wren');");
  choose("s", source);
  open("s");
  const fs::path copy = dir / "survey.sqlite";
  answer_dialogs({copy, std::nullopt, source});
  EXPECT_EQ(result_of("save_as_sqlite", R"({"id":"s","suggested":"survey.sqlite"})"),
            "\"survey.sqlite\"");
  EXPECT_EQ(asked_.at(0).default_name, "survey.sqlite");
  // The source also holds a quillet_query table, yet the copy holds only birds.
  EXPECT_EQ(table_names(copy), std::vector<std::string>{"birds"});
  EXPECT_EQ(result_of("save_as_sqlite", R"({"id":"s","suggested":"x"})"), "null");
  // The third answer is the source path, which is refused as the file being copied.
  EXPECT_EQ(error_of("save_as_sqlite", R"({"id":"s","suggested":"x"})"),
            source.string() + " is the database being copied. Choose another name.");

  // An id that is not open is told only after the dialog was answered.
  answer_dialogs({std::nullopt, dir / "other.sqlite"});
  EXPECT_EQ(result_of("save_as_sqlite", R"({"id":"nope","suggested":"x"})"), "null");
  EXPECT_EQ(error_of("save_as_sqlite", R"({"id":"nope","suggested":"x"})"), std::string(kNotOpen));
  EXPECT_FALSE(fs::exists(dir / "other.sqlite"));
}

TEST_F(FileCommands, FileShapesByTheFirstBytes) {
  // The 16-byte header with its trailing NUL counts as a database, while the same text without the
  // NUL is unknown; "PK" marks a workspace, and empty or one-byte files are unknown.
  const std::pair<std::string, std::string> files[] = {
      {std::string("SQLite format 3\0", 16), "database"},
      {"SQLite format 3", "unknown"},
      {"PK", "workspace"},
      {"", "unknown"},
      {"P", "unknown"},
  };
  int n = 0;
  for (const auto& [bytes, shape] : files) {
    // Each sample gets its own file and id, f0 to f4, and the streamed n names the sample that
    // failed.
    const fs::path file = dir / ("f" + std::to_string(n));
    write_file(file, bytes);
    choose("f" + std::to_string(n), file);
    EXPECT_EQ(result_of("file_shape", R"({"id":"f)" + std::to_string(n) + "\"}"),
              testing::quoted(shape))
        << n;
    ++n;
  }
  // A filed path with no file behind it gives "unknown"; only an id that was never filed is an
  // error.
  choose("gone", dir / "gone");
  EXPECT_EQ(result_of("file_shape", R"({"id":"gone"})"), "\"unknown\"");
  EXPECT_EQ(error_of("file_shape", R"({"id":"never"})"), std::string(kNotOpen));
}

TEST_F(FileCommands, TheFirstSuitableFileOnTheCommandLineIsFiled) {
  const fs::path db = dir / "real.DB";
  exec(db, "CREATE TABLE t (a);");
  const fs::path fake = dir / "fake.sqlite";
  write_file(fake, "not a database");
  const fs::path project = dir / "p.quil";
  write_file(project, "anything");
  fs::create_directories(dir / "folder.quil");
  const fs::path text = dir / "notes.txt";
  write_file(text, "x");

  // Skipped in order: a missing path, a folder, a .sqlite file whose content is no database, and a
  // .txt file; real.DB comes next, so an upper-case extension still counts.
  host.arguments = {(dir / "missing.quil").string(),
                    (dir / "folder.quil").string(),
                    fake.string(),
                    text.string(),
                    db.string(),
                    project.string()};
  const Json first = Json::parse(result_of("launch_workspace"));
  EXPECT_EQ(first["name"], "real.DB");
  EXPECT_EQ(*host.maps.paths.lock().find(first["id"].get<std::string>()), db);
  // Asked again, the file is filed again under a new id.
  const Json again = Json::parse(result_of("launch_workspace"));
  EXPECT_NE(again["id"], first["id"]);

  host.arguments = {project.string()};
  // On its own, p.quil is accepted even though its content is arbitrary text.
  EXPECT_EQ(Json::parse(result_of("launch_workspace"))["name"], "p.quil");
  host.arguments = {fake.string(), text.string()};
  EXPECT_EQ(result_of("launch_workspace"), "null");
  host.arguments = {};
  EXPECT_EQ(result_of("launch_workspace"), "null");
}

TEST_F(FileCommands, TheRecentListHandsOutKeysForExistingFilesOfThisApplication) {
  std::vector<fs::path> files;
  // Fifteen databases, db0 to db14, are listed at minutes 0 to 14, so a higher number is newer.
  for (int i = 0; i < 15; ++i) {
    files.push_back(dir / ("db" + std::to_string(i) + ".sqlite"));
    exec(files.back(), "CREATE TABLE t (a);");
  }
  // The app's own list is quillet.jsonl beside the store; pennon.jsonl belongs to another app.
  const fs::path folder = StateHome::recent_store().parent_path();
  fs::create_directories(folder);
  std::string lines;
  // Minutes below 10 get a leading zero, so 5 gives "09:05:00Z".
  auto line = [](const std::string& app, const std::string& path, int minute) {
    return R"({"app":")" + app + R"(","path":")" + path +
           R"(","title":"t","opened":"2025-03-01T09:)" + (minute < 10 ? "0" : "") +
           std::to_string(minute) + ":00Z\"}\n";
  };
  for (int i = 0; i < 15; ++i)
    lines += line("quillet", files[static_cast<std::size_t>(i)].string(), i);
  lines += line("quillet", (dir / "deleted.db").string(), 58);
  lines += line("quillet", dir.path().string(), 57);
  // The same file written another way counts once, with the newer time.
  lines += line("quillet", (dir.path() / "." / "db14.sqlite").string() + "", 56);
  write_file(folder / "quillet.jsonl", lines);
  // Were this line counted, db0 at minute 59 would come first; listed[0] being db14 shows it is
  // ignored.
  write_file(folder / "pennon.jsonl", line("pennon", files[0].string(), 59));

  const Json listed = Json::parse(result_of("recent_databases"));
  // The deleted file and the folder drop out, db14 counts once at minute 56, and the cap of 12
  // keeps db14, then db13 down to db3.
  ASSERT_EQ(listed.size(), 12u);
  EXPECT_EQ(listed[0]["name"], "db14.sqlite");
  EXPECT_EQ(listed[0]["opened"], "2025-03-01T09:56:00Z");
  EXPECT_EQ(listed[1]["name"], "db13.sqlite");
  EXPECT_EQ(listed[11]["name"], "db3.sqlite");
  EXPECT_EQ(listed[0]["key"], commands::recent_key(dir.path() / "." / "db14.sqlite"));
  // Keys are 17 characters long, the same length as the r0000000000000000 key tried further down.
  EXPECT_EQ(listed[0]["key"].get<std::string>().size(), 17u);

  // HOME is the test's own: a file under it reads "~".
  const fs::path home(std::getenv("HOME"));
  EXPECT_EQ(commands::recent_place(home / "docs" / "a.db"), "~/docs");
  EXPECT_EQ(commands::recent_place("/a.db"), "/");
  // Shortening to "~" works on whole path parts: HOME itself gives "~", but a sibling such as HOME
  // followed by "2" is left as it is.
  EXPECT_EQ(commands::recent_place("/"), "");
  EXPECT_EQ(commands::recent_place(home / "a.db"), "~");
  EXPECT_EQ(commands::recent_place(fs::path(home.native() + "2") / "a.db"), home.native() + "2");
  EXPECT_EQ(commands::recent_place(fs::path(home.native() + "-old") / "x" / "a.db"),
            home.native() + "-old/x");

  const Json chosen =
      Json::parse(result_of("open_recent_database", Json{{"key", listed[1]["key"]}}.dump()));
  EXPECT_EQ(chosen["name"], "db13.sqlite");
  EXPECT_EQ(*host.maps.paths.lock().find(chosen["id"].get<std::string>()), files[13]);

  // files[2] is db2, which the cap of 12 dropped, so its key is refused and nothing new is filed.
  const std::string thirteenth = commands::recent_key(files[2]);
  const auto filed = host.maps.paths.lock().entries().size();
  EXPECT_EQ(error_of("open_recent_database", R"({"key":")" + thirteenth + "\"}"),
            thirteenth + " is not in the recent list");
  EXPECT_EQ(host.maps.paths.lock().entries().size(), filed);

  // An entry whose file went since it was listed is named, with its folder; a key
  // that names nothing, or a file that is there but not listed, is refused as the
  // list's own.
  fs::remove(files[12]);
  const std::string place = commands::recent_place(files[12]);
  for (const auto& [key, refused] : std::vector<std::pair<std::string, std::string>>{
           {listed[2]["key"].get<std::string>(), "db12.sqlite is no longer in " + place},
           {commands::recent_key(dir / "deleted.db"), "deleted.db is no longer in " + place},
           {commands::recent_key(dir.path()),
            commands::recent_key(dir.path()) + " is not in the recent list"},
           {"r0000000000000000", "r0000000000000000 is not in the recent list"},
       }) {
    EXPECT_EQ(error_of("open_recent_database", Json{{"key", key}}.dump()), refused);
  }
  EXPECT_EQ(host.maps.paths.lock().entries().size(), filed);
}

TEST_F(FileCommands, ANameThatWouldDisguiseItselfIsWrittenOutInEveryAnswer) {
  // Turned around at U+202E, broken at the line feed, and not UTF-8 at 0xFF.
  const std::string odd = "evil\u202Egpj\n\xFF.db";
  const std::string shown = "evil\\u{202E}gpj\\u{000A}\\xFF.db";
  const fs::path file = dir / odd;
  const fs::path gone = dir / ("gone\n" + odd);

  answer_dialogs({file});
  const Json picked = Json::parse(result_of("pick_database"));
  EXPECT_EQ(picked["name"], shown);
  // Only the displayed name is escaped; the filed path keeps the exact bytes.
  EXPECT_EQ(*host.maps.paths.lock().find(picked["id"].get<std::string>()), file);

  choose("gone", gone);
  EXPECT_EQ(error_of("open_database", R"({"id":"gone","editing":false})"),
            "gone\\u{000A}" + shown + " is not there");

  // The file is created only after it is picked, so picking does not need it to exist.
  exec(file, "CREATE TABLE t (a);");
  EXPECT_EQ(Json::parse(open(picked["id"].get<std::string>()))["name"], shown);

  // The recent list keeps the exact bytes: it names the file as shown and opens it.
  const Json listed = Json::parse(result_of("recent_databases"));
  const auto entry =
      std::find_if(listed.begin(), listed.end(), [&](const Json& e) { return e["name"] == shown; });
  ASSERT_NE(entry, listed.end()) << listed.dump();
  const Json chosen =
      Json::parse(result_of("open_recent_database", Json{{"key", (*entry)["key"]}}.dump()));
  EXPECT_EQ(chosen["name"], shown);
  EXPECT_EQ(*host.maps.paths.lock().find(chosen["id"].get<std::string>()), file);

  // A place in the recent list is written out the same way.
  const fs::path home(std::getenv("HOME"));
  EXPECT_EQ(commands::recent_place(home / odd / "a.db"), "~/" + shown);
  EXPECT_EQ(commands::recent_place(fs::path("/srv") / odd / "a.db"), "/srv/" + shown);
}

TEST_F(FileCommands, RevealAsksForAChosenFileThatIsStillThere) {
  EXPECT_EQ(error_of("reveal_in_folder", R"({"id":"never"})"), std::string(kNotOpen));
  choose("gone", dir / "gone.db");
  // A filed path whose file has gone is refused with its own message, not kNotOpen.
  EXPECT_EQ(error_of("reveal_in_folder", R"({"id":"gone"})"), "The file is no longer there.");
}

TEST_F(FileCommands, AWorkspaceSavedHereOpensAgainWithWhatIsStillThere) {
  const fs::path a = dir / "a.db";
  const fs::path odd = dir / "odd\xff.db";
  const fs::path gone = dir / "gone.db";
  for (const auto& f : {a, odd, gone}) exec(f, "CREATE TABLE t (x);");
  choose("a", a);
  choose("odd", odd);
  choose("gone", gone);
  for (const char* id : {"a", "odd", "gone"}) open(id);
  // This entry is open without a filed path, and it counts neither as a saved database nor as a
  // dropped path.
  host.maps.open.lock().insert("unfiled",
                               corv::db::open_file(a, corv::db::OpenMode::Browse).value());

  // An ill-typed queries argument is rejected before any dialog is shown.
  EXPECT_TRUE(error_of("save_workspace", R"({"queries":5})").starts_with("invalid args `queries`"));
  EXPECT_TRUE(asked_.empty());

  const fs::path package = dir / "work.quil";
  answer_dialogs({package, std::nullopt});
  const Json saved = Json::parse(
      result_of("save_workspace", R"({"queries":[{"title":"all","sql":"SELECT * FROM t"}]})"));
  // Reading it back below gives a.db plus one missing, so the two saved are a and gone, and odd,
  // with its 0xFF byte, is the one dropped.
  EXPECT_EQ(saved, Json::parse(R"({"path":")" + package.string() +
                               R"(","databases":2,"dropped_paths":1})"));
  EXPECT_EQ(asked_.at(0).default_name, "workspace.quil");
  EXPECT_EQ(result_of("save_workspace", R"({"queries":[]})"), "null");
  // unzip -tqq exits 0 only if the package tests as an intact zip.
  EXPECT_EQ(test_support::run_program({"unzip", "-tqq", package.string()}), 0);

  fs::remove(gone);
  // A folder now sits under gone's name; reading counts it as missing, not as a database.
  fs::create_directories(gone);  // a folder under a listed name is no database
  choose("w", package);
  EXPECT_EQ(result_of("file_shape", R"({"id":"w"})"), "\"workspace\"");
  const Json opened = Json::parse(result_of("read_workspace", R"({"id":"w"})"));
  ASSERT_EQ(opened["databases"].size(), 1u);
  EXPECT_EQ(opened["databases"][0]["name"], "a.db");
  EXPECT_EQ(opened["queries"], Json::parse(R"([{"title":"all","sql":"SELECT * FROM t"}])"));
  EXPECT_EQ(opened["problem"], nullptr);
  EXPECT_EQ(opened["missing"], 1);
  const std::string id = opened["databases"][0]["id"];
  EXPECT_EQ(*host.maps.paths.lock().find(id), a);

  answer_dialogs({package, std::nullopt});
  // open_workspace takes the package from the dialog and reports the same single missing file; the
  // next call uses the queued cancel.
  EXPECT_EQ(Json::parse(result_of("open_workspace"))["missing"], 1);
  EXPECT_EQ(result_of("open_workspace"), "null");

  // A zip package of another program: no workspace in it.
  const fs::path other = dir / "other.zip";
  // -j stores a.db without its folder, making a valid zip that holds no workspace.
  ASSERT_EQ(test_support::run_program({"zip", "-qj", other.string(), a.string()}), 0);
  choose("other", other);
  // A zip without a workspace is answered with a problem field, not an error.
  EXPECT_EQ(
      result_of("read_workspace", R"({"id":"other"})"),
      R"({"databases":[],"queries":[],"problem":"that file holds no workspace","missing":0})");
  choose("db", a);
  // A plain database is no zip at all, so it fails with an i/o error instead.
  EXPECT_TRUE(
      error_of("read_workspace", R"({"id":"db"})").starts_with("not a document: i/o error: "));
}

}  // namespace
}  // namespace quillet
