/*
 * Pins the sentences that db_error_text gives for each kind of DbError. These cover SQLite
 * constraint messages rewritten into plain words, prepare failures that add their statement and
 * offset, read-only reasons, non-SQLite paths with unsafe bytes escaped, operating-system errors
 * and open failures. It also checks read_only_reason_text and quote_identifier. Cases hold a
 * std::function so that errors needing real files or connections are made inside the loop, using
 * the test's TempDir.
 */
#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "corv/db/connection.hpp"
#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/quote.hpp"
#include "corv/db/sql.hpp"
#include "db_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;

// Builds a constraint failure with the given message, no statement and an offset of -1, so the
// message alone decides the text.
DbError sqlite_message(std::string text) {
  return DbError{DbError::Sqlite{SQLITE_CONSTRAINT, SQLITE_CONSTRAINT, std::move(text), {}, -1}};
}

// A real failure of preparing `sql` on a fresh in-memory database.
DbError prepare_failure(const char* sql) {
  // ":memory:" needs no SQLITE_OPEN_CREATE, and table t exists so "SELECT nope FROM t" fails on
  // the column rather than the table.
  auto connection = open_connection(":memory:", SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(connection.has_value());
  sqlite3_exec(connection->get(), "CREATE TABLE t(a)", nullptr, nullptr, nullptr);
  auto statement = prepare(connection->get(), sql);
  EXPECT_FALSE(statement.has_value()) << sql;
  // If preparing unexpectedly succeeds, a message error is returned so the case's text comparison
  // fails instead of reading an error that is not there.
  return statement ? message_error("prepared") : statement.error();
}

TEST(DbErrorText, EverySentenceOfTheLayer) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<DbError()> error;
    std::string text;
  };
  // The rewriting splits the rest of a UNIQUE message at the first dot of each column.
  // "my.table.col" gives table my and column table.col, and a name with no dot leaves the table
  // empty. Several columns are joined with " with " and the sentence says "combination". NOT NULL
  // reports only the first column. FOREIGN KEY is rewritten only when it has nothing after it. The
  // prefixes are matched case-sensitively, and any other message passes unchanged. With no
  // message, SQLite's own description of the code is used.
  const Case cases[] = {
      // SQLite's constraint failures in plain words.
      {"unique, one column",
       [] { return sqlite_message("UNIQUE constraint failed: people.email"); },
       "email must be unique in people: another row already has that value"},
      {"unique, two columns", [] { return sqlite_message("UNIQUE constraint failed: t.a, t.b"); },
       "a with b must be unique in t: another row already has that combination"},
      {"unique, three columns",
       [] { return sqlite_message("UNIQUE constraint failed: t.a, t.b, t.c"); },
       "a with b with c must be unique in t: another row already has that combination"},
      {"unique, a name without a dot",
       [] { return sqlite_message("UNIQUE constraint failed: index 'by_name'"); },
       "index 'by_name' must be unique in : another row already has that value"},
      {"unique, dotted table name",
       [] { return sqlite_message("UNIQUE constraint failed: my.table.col"); },
       "table.col must be unique in my: another row already has that value"},
      {"unique, empty rest", [] { return sqlite_message("UNIQUE constraint failed: "); },
       " must be unique in : another row already has that value"},
      {"not null", [] { return sqlite_message("NOT NULL constraint failed: t.name"); },
       "name in t cannot be empty"},
      {"not null, the first name only",
       [] { return sqlite_message("NOT NULL constraint failed: t.a, u.b"); },
       "a in t cannot be empty"},
      {"foreign key", [] { return sqlite_message("FOREIGN KEY constraint failed"); },
       "a foreign key stops this: either a row in another table still refers to this row, or the "
       "value refers to a row that does not exist"},
      {"foreign key with more words",
       [] { return sqlite_message("FOREIGN KEY constraint failed: t"); },
       "FOREIGN KEY constraint failed: t"},
      {"check", [] { return sqlite_message("CHECK constraint failed: price > 0"); },
       "the value breaks a rule of the table (price > 0)"},
      {"lower case stays", [] { return sqlite_message("unique constraint failed: t.a"); },
       "unique constraint failed: t.a"},
      {"other message stays", [] { return sqlite_message("no such table: t"); },
       "no such table: t"},
      {"no message: SQLite's description",
       [] { return DbError{DbError::Sqlite{SQLITE_BUSY, SQLITE_BUSY, std::nullopt, {}, -1}}; },
       "database is locked"},
      {"access layer", [] { return access_error("Query returned no rows"); },
       "Query returned no rows"},
      // Where a statement failed to prepare.
      {"syntax error names its offset", [] { return prepare_failure("SELEC 1"); },
       "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
      {"missing column names its offset", [] { return prepare_failure("SELECT nope FROM t"); },
       "no such column: nope in SELECT nope FROM t at offset 7"},
      {"no offset, no statement", [] { return prepare_failure("SELECT count(*) FROM \"x\""); },
       "no such table: x"},
      {"offset only for the generic error code",
       [] {
         // The statement and offset are given here but left out of the text, because only the
         // generic error code earns them.
         return DbError{
             DbError::Sqlite{SQLITE_BUSY, SQLITE_BUSY, "database is locked", "SELECT 1", 3}};
       },
       "database is locked"},
      // The reasons a database is read-only.
      {"read-only: browsing",
       [] { return DbError{DbError::ReadOnly{ReadOnlyReason::OpenedForBrowsing}}; },
       "this database is open read-only: opened for browsing"},
      {"read-only: in use",
       [] { return DbError{DbError::ReadOnly{ReadOnlyReason::InUseElsewhere}}; },
       "this database is open read-only: another program appears to have this database open"},
      {"read-only: log", [] { return DbError{DbError::ReadOnly{ReadOnlyReason::UnfinishedLog}}; },
       "this database is open read-only: there is an unfinished write-ahead log beside this "
       "database"},
      {"read-only: not writable",
       [] { return DbError{DbError::ReadOnly{ReadOnlyReason::NotWritable}}; },
       "this database is open read-only: the file or its folder is not writable"},
      // Opening a file.
      {"not SQLite, invalid bytes written out",
       [] { return DbError{DbError::NotSqlite{"/data/caf\xC3\xA9 \xFF.db"}}; },
       "/data/caf\xC3\xA9 \\xFF.db is not a SQLite database"},
      {"not SQLite, a name that would break the line or turn the text",
       [] { return DbError{DbError::NotSqlite{"/data/two\nlines \u202Egpj.db"}}; },
       "/data/two\\u{000A}lines \\u{202E}gpj.db is not a SQLite database"},
      {"operating system", [] { return io_error(ENOENT); },
       "No such file or directory (os error 2)"},
      {"operating system, access", [] { return io_error(EACCES); },
       "Permission denied (os error 13)"},
      {"a file that is not there",
       [&] { return open_file(dir / "missing.db", OpenMode::Browse).error(); },
       "No such file or directory (os error 2)"},
      {"SQLite cannot open: message and path",
       [&] { return open_connection(dir / "no folder" / "x.db", SQLITE_OPEN_READONLY).error(); },
       "unable to open database file: " + (dir / "no folder" / "x.db").string()},
      {"a folder is no regular file",
       [&] { return open_file(dir.path(), OpenMode::Browse).error(); },
       dir.path().string() + " is not a regular file"},
      {"message", [] { return message_error("t has no column c"); }, "t has no column c"},
  };
  // Each error is built only now, so file-system cases see the directory as the loop finds it.
  for (const auto& c : cases) {
    EXPECT_EQ(db_error_text(c.error()), c.text) << c.what;
  }
}

// Each reason maps to the exact clause that follows "this database is open read-only: " in the
// full sentences above.
TEST(DbErrorText, ReasonSentences) {
  const std::pair<ReadOnlyReason, const char*> cases[] = {
      {ReadOnlyReason::OpenedForBrowsing, "opened for browsing"},
      {ReadOnlyReason::InUseElsewhere, "another program appears to have this database open"},
      {ReadOnlyReason::UnfinishedLog,
       "there is an unfinished write-ahead log beside this database"},
      {ReadOnlyReason::NotWritable, "the file or its folder is not writable"},
  };
  for (const auto& [reason, text] : cases) EXPECT_EQ(read_only_reason_text(reason), text);
}

// The name is wrapped in double quotes, and each inner quote is doubled. Every other byte,
// including invalid UTF-8 and SQL text, passes through unchanged.
TEST(QuoteIdentifier, DoublesInnerQuotesAndChangesNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b", "\"a\"\"b\""},
      {"", "\"\""},
      {"\"", "\"\"\"\""},
      {"plain", "\"plain\""},
      {"with space", "\"with space\""},
      {"straße 東京", "\"straße 東京\""},
      {"x\xFFy", "\"x\xFFy\""},
      {"semi; DROP TABLE t; --", "\"semi; DROP TABLE t; --\""},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(quote_identifier(name), quoted) << name;
  // a"b becomes "a""b": two outer quotes, the original three bytes and one added quote give 6
  // bytes.
  EXPECT_EQ(quote_identifier("a\"b").size(), 6u);
}

}  // namespace
}  // namespace corv::db
