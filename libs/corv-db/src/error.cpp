/*
 * Turns database errors into sentences for the user. db_error_text words each kind of DbError; a
 * SQLite message is first extended with its statement and offset where known, and is then checked
 * for constraint failures to reword. The remaining functions build DbError values and sort SQLite
 * failures.
 */
#include "corv/db/error.hpp"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "corv/posix/os_error.hpp"
#include "corv/text/shown.hpp"
#include "overload.hpp"

namespace corv::db {
namespace {

constexpr std::string_view kUnique = "UNIQUE constraint failed: ";
constexpr std::string_view kNotNull = "NOT NULL constraint failed: ";
constexpr std::string_view kForeignKey = "FOREIGN KEY constraint failed";
constexpr std::string_view kCheck = "CHECK constraint failed: ";

struct Named {
  std::string_view table;
  std::string_view column;
};

// "t.a, t.b" into (t, a), (t, b); a name without a dot has no table.
std::vector<Named> constraint_names(std::string_view rest) {
  std::vector<Named> names;
  for (;;) {
    const auto comma = rest.find(", ");
    const std::string_view name = rest.substr(0, comma);
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) {
      names.push_back({{}, name});
    } else {
      names.push_back({name.substr(0, dot), name.substr(dot + 1)});
    }
    if (comma == std::string_view::npos) return names;
    rest.remove_prefix(comma + 2);
  }
}

// SQLite's constraint failures in plain words; any other text stays as it is.
std::string reword(std::string text) {
  const std::string_view t = text;
  // Example: "UNIQUE constraint failed: t.a, t.b" gives "a with b must be unique in t: another row
  // already has that combination"; only the first name's table is shown.
  if (t.starts_with(kUnique)) {
    const auto names = constraint_names(t.substr(kUnique.size()));
    std::string columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) columns += " with ";
      columns += names[i].column;
    }
    return columns + " must be unique in " + std::string(names.front().table) +
           (names.size() == 1 ? ": another row already has that value"
                              : ": another row already has that combination");
  }
  // Example: "NOT NULL constraint failed: people.name" gives "name in people cannot be empty".
  if (t.starts_with(kNotNull)) {
    const auto names = constraint_names(t.substr(kNotNull.size()));
    return std::string(names.front().column) + " in " + std::string(names.front().table) +
           " cannot be empty";
  }
  // Only an exact match is reworded; a foreign key message with more text after it is passed
  // through unchanged.
  if (t == kForeignKey) {
    return "a foreign key stops this: either a row in another table still refers to this row, "
           "or the value refers to a row that does not exist";
  }
  if (t.starts_with(kCheck)) {
    return "the value breaks a rule of the table (" + std::string(t.substr(kCheck.size())) + ")";
  }
  return text;
}

// With no message, SQLite's generic text for the extended code is used. Statement and offset are
// added only to a plain SQLITE_ERROR that has both, giving for example "no such column: x in
// SELECT x FROM t at offset 7".
std::string sqlite_text(const DbError::Sqlite& e) {
  if (!e.message) {
    const char* description = sqlite3_errstr(e.extended_code);
    return description ? description : "unknown error";
  }
  if (e.code == SQLITE_ERROR && e.statement && e.offset >= 0) {
    return *e.message + " in " + *e.statement + " at offset " + std::to_string(e.offset);
  }
  return *e.message;
}

}  // namespace

std::string_view read_only_reason_text(ReadOnlyReason reason) {
  switch (reason) {
    case ReadOnlyReason::OpenedForBrowsing: return "opened for browsing";
    case ReadOnlyReason::InUseElsewhere:
      return "another program appears to have this database open";
    case ReadOnlyReason::UnfinishedLog:
      return "there is an unfinished write-ahead log beside this database";
    case ReadOnlyReason::NotWritable: return "the file or its folder is not writable";
  }
  // Reached only for a value outside the enumerators, which is then worded as browsing.
  return "opened for browsing";
}

std::string db_error_text(const DbError& error) {
  return std::visit(Overload{
                        [](const DbError::NotSqlite& e) {
                          return corv::text::shown_name(e.path.native()) +
                                 " is not a SQLite database";
                        },
                        [](const DbError::Io& e) { return corv::posix::os_error_text(e.code); },
                        [](const DbError::Sqlite& e) { return reword(sqlite_text(e)); },
                        [](const DbError::ReadOnly& e) {
                          return "this database is open read-only: " +
                                 std::string(read_only_reason_text(e.reason));
                        },
                        [](const DbError::Message& e) { return e.text; },
                    },
                    error.kind);
}

// True for the primary code SQLITE_ERROR or the extended code for a corrupt virtual table; every
// other kind of DbError is false.
bool fails_one_object(const DbError& error) {
  const auto* sqlite = std::get_if<DbError::Sqlite>(&error.kind);
  return sqlite && (sqlite->code == SQLITE_ERROR || sqlite->extended_code == SQLITE_CORRUPT_VTAB);
}

DbError io_error(int code) { return DbError{DbError::Io{code}}; }

DbError message_error(std::string text) { return DbError{DbError::Message{std::move(text)}}; }

// Both codes are SQLITE_ERROR, with no statement and an offset of -1, so sqlite_text shows only
// the text and fails_one_object returns true.
DbError access_error(std::string text) {
  return DbError{DbError::Sqlite{SQLITE_ERROR, SQLITE_ERROR, std::move(text), std::nullopt, -1}};
}

}  // namespace corv::db
