/*
 * Tests open_database, close_database and pick_database through the DbCommands fixture. Files of
 * many kinds are written, chosen under an id and opened, and the whole answer or refusal sentence
 * is compared with what plain_info and the shared sentences build. A successful open puts the id
 * into host.maps.open and closing removes it, while the chosen path stays in host.maps.paths, so a
 * closed id can be opened again. Other tests cover a writer killed mid-transaction in a forked
 * child, an unwritable recent-files store, poisoned maps, and WAL side files this program left
 * behind.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db_fixtures.hpp"

namespace quillet {
namespace {

using namespace quillet::testing;
namespace fs = std::filesystem;

// The quoted reason a file is read-only. kWritable is the null that takes its place when editing
// is granted.
constexpr const char* kBrowsing = R"("opened for browsing")";
constexpr const char* kWritable = "null";

// The object list for make_simple and make_wal: table t with the untyped column a.
const std::string kSimpleObjects =
    R"([{"name":"t","kind":"Table","columns":[)" + column("a", "") + "]}]";

void make_plain(const fs::path& file) { exec(file, std::string(testing::kPlainSql)); }
void make_simple(const fs::path& file) {
  exec(file, "CREATE TABLE t(a); INSERT INTO t VALUES (1);");
}
void make_wal(const fs::path& file) {
  exec(file, "PRAGMA journal_mode=WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
}
// Removes every write permission. A folder keeps owner_exec, so the file inside can still be
// reached.
void read_only(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read |
                         (fs::is_directory(p) ? fs::perms::owner_exec : fs::perms::none));
}

class OpenDatabase : public DbCommands {};

TEST_F(OpenDatabase, EachKindOfFileAnswersItsDescriptionOrItsSentence) {
  struct Case {
    const char* id;
    const char* name;  // the file's name inside its own folder
    bool editing;
    std::function<void(const fs::path& file)> make;
    bool ok;
    // The whole answer, given the file's full path.
    std::function<std::string(const fs::path& file)> answer;
  };
  // Each case gets its own folder, so "locked-folder" makes only its own folder read-only.
  const Case cases[] = {
      {"plain", "plain.db", false, make_plain, true,
       [](auto&) { return plain_info("plain", "plain.db", kBrowsing, plain_objects()); }},
      {"plain-edit", "plain.db", true, make_plain, true,
       [](auto&) { return plain_info("plain-edit", "plain.db", kWritable, plain_objects()); }},
      {"wal", "wal.db", false, make_wal, true,
       [](auto&) { return plain_info("wal", "wal.db", kBrowsing, kSimpleObjects); }},
      {"wal-edit", "wal.db", true, make_wal, true,
       [](auto&) { return plain_info("wal-edit", "wal.db", kWritable, kSimpleObjects); }},
      {"beside", "beside.sqlite", false,
       [](auto& f) {
         make_simple(f);
         write_file(sibling(f, "-shm"), "");
         write_file(sibling(f, "-wal"), "");
       },
       true,
       [](auto&) { return plain_info("beside", "beside.sqlite", kBrowsing, kSimpleObjects); }},
      {"beside-edit", "beside.sqlite", true,
       [](auto& f) {
         make_simple(f);
         write_file(sibling(f, "-shm"), "");
         write_file(sibling(f, "-wal"), "");
       },
       true,
       [](auto&) {
         // Empty -shm and -wal files beside the database still let the open succeed, but editing
         // is withheld with this reason.
         return plain_info("beside-edit", "beside.sqlite",
                           R"("another program appears to have this database open")",
                           kSimpleObjects);
       }},
      {"log-edit", "log.db", true,
       [](auto& f) {
         make_simple(f);
         write_file(sibling(f, "-wal"), "");
       },
       true,
       [](auto&) {
         // A -wal file without a -shm gets a different reason than having both.
         return plain_info("log-edit", "log.db",
                           R"("there is an unfinished write-ahead log beside this database")",
                           kSimpleObjects);
       }},
      {"locked-file", "locked.db", true,
       [](auto& f) {
         make_simple(f);
         read_only(f);
       },
       true,
       [](auto&) {
         // A read-only file and a read-only folder answer the same sentence.
         return plain_info("locked-file", "locked.db",
                           R"("the file or its folder is not writable")", kSimpleObjects);
       }},
      {"locked-folder", "locked.db", true,
       [](auto& f) {
         make_simple(f);
         read_only(f.parent_path());
       },
       true,
       [](auto&) {
         return plain_info("locked-folder", "locked.db",
                           R"("the file or its folder is not writable")", kSimpleObjects);
       }},
      {"project", "work.quil", false,
       [](auto& f) {
         exec(f,
              "PRAGMA application_id=1364543820;"
              "CREATE TABLE quillet_query(name TEXT PRIMARY KEY, sql TEXT NOT NULL, created TEXT);"
              "CREATE TABLE quillet_about(key TEXT PRIMARY KEY, value TEXT NOT NULL);");
       },
       true,
       [](auto&) {
         const std::string objects =
             R"([{"name":"quillet_about","kind":"Table","columns":[)" +
             column("key", "TEXT", false, true) + "," + column("value", "TEXT", true) +
             R"(]},{"name":"quillet_query","kind":"Table","columns":[)" +
             column("name", "TEXT", false, true) + "," + column("sql", "TEXT", true) + "," +
             column("created", "TEXT") + "]}]";
         // The objects are listed by name, so quillet_about comes before quillet_query. The extra
         // list passed to plain_info keeps the query table first.
         return plain_info("project", "work.quil", kBrowsing, objects,
                           R"(["quillet_query","quillet_about"])", true);
       }},
      {"odd-names", "odd.db", false,
       [](auto& f) {
         exec(f,
              "CREATE TABLE \"say \"\"hi\"\" there\"(\"a b\" INT);"
              "CREATE TABLE \"caf\xC3\xA9\xFF\"(x);");
       },
       true,
       [](auto&) {
         // The valid bytes of the table name pass through, while the invalid byte \xFF comes back
         // as \xEF\xBF\xBD, the UTF-8 encoding of the replacement character.
         const std::string objects =
             "[{\"name\":\"caf\xC3\xA9\xEF\xBF\xBD\",\"kind\":\"Table\",\"columns\":[" +
             column("x", "") + R"(]},{"name":"say \"hi\" there","kind":"Table","columns":[)" +
             column("a b", "INT") + "]}]";
         return plain_info("odd-names", "odd.db", kBrowsing, objects);
       }},
      {"fifteen", "fifteen.db", false, [](auto& f) { write_file(f, "SQLite format 3"); }, false,
       [](auto& f) { return f.string() + " is not a SQLite database"; }},
      {"text", "notes.db", false, [](auto& f) { write_file(f, "name,city\nAnn,Oslo\n"); }, false,
       [](auto& f) { return f.string() + " is not a SQLite database"; }},
      {"missing", "gone.db", false, [](auto&) {}, false,
       [](auto&) { return "gone.db is not there"; }},
      {"fifo", "pipe.db", false, [](auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false,
       [](auto& f) { return f.string() + " is not a regular file"; }},
      {"damaged", "damaged.db", false,
       [](auto& f) {
         // This writes a 16-byte header, including its NUL, then 4080 bytes of filler, 4096 bytes
         // in all. The refusal is SQLite's own message.
         write_file(f, std::string("SQLite format 3\0", 16) + std::string(4080, '\x5A'));
       },
       false, [](auto&) { return "file is not a database"; }},
      {"truncated", "truncated.db", false,
       [](auto& f) {
         make_plain(f);
         // Only the first 100 bytes of a valid database are kept.
         write_file(f, read_file(f).substr(0, 100));
       },
       false, [](auto&) { return "database disk image is malformed"; }},
      {"broken-view", "view.db", false,
       [](auto& f) {
         exec(f, "CREATE TABLE gone(a); CREATE VIEW v AS SELECT a FROM gone; DROP TABLE gone;");
       },
       true,
       [](auto&) {
         // The view still opens. Its entry has no columns and carries the error text under
         // "unreadable".
         return plain_info("broken-view", "view.db", kBrowsing,
                           R"([{"name":"v","kind":"View","columns":[],)"
                           R"("unreadable":"no such table: main.gone"}])");
       }},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir / c.id;
    fs::create_directory(folder);
    const fs::path file = folder / c.name;
    // The file is made before it is chosen, because choose records its path.
    c.make(file);
    choose(c.id, file);
    const std::string args =
        "{\"id\":" + quoted(c.id) + ",\"editing\":" + (c.editing ? "true" : "false") + "}";
    const auto answer = call("open_database", args);
    EXPECT_EQ(answer.ok, c.ok) << c.id;
    EXPECT_EQ(answer.body, c.answer(file)) << c.id;
    // Only successful opens leave the id in the open map.
    EXPECT_EQ(host.maps.open.lock().find(c.id) != nullptr, c.ok) << c.id;
  }
}

TEST_F(OpenDatabase, AFileLeftHalfWrittenOpensAtItsLastStateAndSaysSo) {
  const fs::path file = dir / "half.db";
  make_simple(file);
  // A writer that ends in the middle of its write, as a killed one does: its changed
  // pages spill into the file, and its journal stays behind.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const int rc = sqlite3_exec(db, R"(PRAGMA cache_size = 4; BEGIN; CREATE TABLE u(b);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
        INSERT INTO t SELECT printf('%.100c', 'x') FROM n;)",
                                nullptr, nullptr, nullptr);
    ::_exit(rc == SQLITE_OK ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  // A status of 0 means the child's exec succeeded before it exited.
  ASSERT_EQ(status, 0);

  choose("h", file);
  const auto answer = call("open_database", R"({"id":"h","editing":false})");
  ASSERT_TRUE(answer.ok) << answer.body;
  const auto json = nlohmann::json::parse(answer.body);
  // The file as it was is kept as half.db.before-recovery, and its journal is kept beside it with
  // the suffix checked below.
  EXPECT_EQ(json["recovered"],
            "half.db was left half-written by a program that stopped while writing to it: its "
            "last finished state is shown, and the file as it was is kept with its journal as "
            "half.db.before-recovery.");
  EXPECT_EQ(json["objects"], nlohmann::json::parse(kSimpleObjects));
  EXPECT_EQ(json["read_only"], "opened for browsing");
  EXPECT_TRUE(fs::exists(sibling(file, ".before-recovery-journal")));
}

TEST_F(OpenDatabase, AnIdNotChosenIsNotOpen) {
  EXPECT_EQ(error_of("open_database", R"({"id":"nobody","editing":false})"), std::string(kNotOpen));
  // The arguments are read before the id: a missing "editing" key is refused with the argument
  // message, not the not-open sentence.
  EXPECT_EQ(error_of("open_database", R"({"id":"nobody"})"),
            "invalid args `editing` for command `open_database`: command open_database "
            "missing required key editing");
}

TEST_F(OpenDatabase, OpeningAnOpenIdAgainLeavesOneFreshDatabase) {
  const fs::path file = dir / "a.db";
  make_simple(file);
  choose("a", file);
  open("a");
  // The table is added through a separate connection. The reopen must show it, and the map must
  // still hold one entry for the id.
  exec(file, "CREATE TABLE later(b);");
  const std::string again = open("a");
  EXPECT_NE(again.find(R"("name":"later")"), std::string::npos) << again;
  auto map = host.maps.open.lock();
  EXPECT_EQ(map.entries().size(), 1u);
}

TEST_F(OpenDatabase, ClosingDropsTheDatabaseButNotTheChoice) {
  const fs::path file = dir / "a.db";
  make_simple(file);
  choose("a", file);
  // Closing an id that was chosen but never opened also answers null.
  EXPECT_EQ(result_of("close_database", R"({"id":"a"})"), "null");  // never opened
  open("a");
  EXPECT_EQ(result_of("close_database", R"({"id":"a"})"), "null");
  EXPECT_EQ(host.maps.open.lock().find("a"), nullptr);
  for (const auto& [command, args] : std::initializer_list<std::pair<const char*, const char*>>{
           {"read_rows", R"({"id":"a","object":"t","offset":0,"limit":10})"},
           {"count_rows", R"({"id":"a","object":"t"})"},
           {"list_objects", R"({"id":"a"})"},
           {"file_facts", R"({"id":"a"})"},
           {"foreign_keys", R"({"id":"a","table":"t"})"},
           {"follow_key",
            R"({"id":"a","table":"t","column":"a","value":{"type":"Null"},"limit":1})"},
           {"check_integrity", R"({"id":"a"})"},
       }) {
    // After closing, every command that reads by id refuses with the not-open sentence.
    EXPECT_EQ(error_of(command, args), std::string(kNotOpen)) << command;
  }
  // The chosen path stays: the same id opens again.
  EXPECT_EQ(open("a"), plain_info("a", "a.db", kBrowsing, kSimpleObjects));
}

TEST_F(OpenDatabase, TheFileIsRememberedAmongTheRecentOnes) {
  const fs::path file = dir / "roads.gpkg";
  make_simple(file);
  choose("r", file);
  open("r");
  const std::string store = read_file(testing::StateHome::recent_store());
  // The size() - 2 start skips the trailing newline, so rfind finds the break before the last
  // line. For "a\nb\n", rfind from index 2 finds index 1, and the substring is "b\n".
  const auto last_line = store.substr(store.rfind('\n', store.size() - 2) + 1);
  const auto entry = nlohmann::json::parse(last_line);
  EXPECT_EQ(entry["app"], "quillet");
  EXPECT_EQ(entry["path"], fs::canonical(file).string());
  EXPECT_EQ(entry["title"], "roads.gpkg");

  // When the store cannot be written, the open answers as before.
  const std::string saved = std::getenv("LOCALAPPDATA");
  // LOCALAPPDATA is pointed at a regular file, so the store below it cannot be written.
  const fs::path blocker = dir / "not a folder";
  write_file(blocker, "x");
  ::setenv("LOCALAPPDATA", blocker.c_str(), 1);
  const auto answer = call("open_database", R"({"id":"r","editing":false})");
  ::setenv("LOCALAPPDATA", saved.c_str(), 1);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.body, plain_info("r", "roads.gpkg", kBrowsing, kSimpleObjects));
}

TEST_F(OpenDatabase, UnusableMapsAnswerTheirSentences) {
  const fs::path file = dir / "a.db";
  make_simple(file);
  choose("a", file);
  // With the open map poisoned, opening answers kOpenUnknown and closing answers not-open.
  // Poisoning the paths map makes opening answer not-open as well.
  poison(host.maps.open);
  EXPECT_EQ(error_of("open_database", R"({"id":"a","editing":false})"), std::string(kOpenUnknown));
  EXPECT_EQ(error_of("close_database", R"({"id":"a"})"), std::string(kNotOpen));
  poison(host.maps.paths);
  EXPECT_EQ(error_of("open_database", R"({"id":"a","editing":false})"), std::string(kNotOpen));
}

TEST_F(OpenDatabase, AWalFileThisProgramBrowsedOpensForEditingAfterwards) {
  const fs::path file = dir / "wal.db";
  make_wal(file);
  choose("w", file);
  // Two ids are chosen for one file, so a second open can be made while the first reader is still
  // open.
  choose("w2", file);
  const std::string before = read_file(file);
  open("w");
  ASSERT_TRUE(result_of("read_rows", R"({"id":"w","object":"t","offset":0,"limit":5})").size() > 0);
  ASSERT_TRUE(fs::exists(sibling(file, "-shm")));
  ASSERT_TRUE(fs::exists(sibling(file, "-wal")));
  // While our own reader is still open, and after it closed.
  EXPECT_EQ(open("w2", true), plain_info("w2", "wal.db", kWritable, kSimpleObjects));
  EXPECT_EQ(result_of("close_database", R"({"id":"w"})"), "null");
  EXPECT_EQ(result_of("close_database", R"({"id":"w2"})"), "null");
  EXPECT_EQ(open("w", true), plain_info("w", "wal.db", kWritable, kSimpleObjects));
  // Browsing and then editing must leave the database file byte for byte as it was before the
  // first open.
  EXPECT_EQ(read_file(file), before);
}

TEST_F(OpenDatabase, APickedFileOpensByItsNewId) {
  const fs::path file = dir / "picked.sqlite3";
  make_simple(file);
  host.show_dialog = [file](desktop::DialogRequest, desktop::DialogSender sender) {
    sender.send(file);
  };
  const std::string chosen = result_of("pick_database");
  const auto id = nlohmann::json::parse(chosen)["id"].get<std::string>();
  // A picked file gets a new id of 32 lowercase hex digits, and the answer includes only the
  // file's name.
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(chosen, R"({"id":")" + id + R"(","name":"picked.sqlite3"})");
  EXPECT_EQ(open(id), plain_info(id, "picked.sqlite3", kBrowsing, kSimpleObjects));

  host.show_dialog = [](desktop::DialogRequest, desktop::DialogSender sender) {
    sender.send(std::nullopt);
  };
  EXPECT_EQ(result_of("pick_database"), "null");
  // A cancelled dialog answers null and adds no path, so only the first pick remains in the paths
  // map.
  EXPECT_EQ(host.maps.paths.lock().entries().size(), 1u);
}

}  // namespace
}  // namespace quillet
