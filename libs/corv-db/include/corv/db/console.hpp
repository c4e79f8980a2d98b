#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "corv/db/error.hpp"
#include "corv/db/records.hpp"

// The console: one statement of the person's own, run so that it can change neither
// the file nor the connection.
namespace corv::db {

// Runs the first and only statement of `sql` and keeps at most `limit` rows. Refuses,
// as a Message, a second statement, anything the console's authorizer denies (while
// the statement is prepared and for as long as it runs) and any statement SQLite does
// not call read-only; SQLite's own failures are Sqlite errors. Text holding no
// statement at all fails with the access layer's "the statement is empty".
std::expected<QueryResult, DbError> run_console_query(sqlite3* db, std::string_view sql,
                                                      std::uint64_t limit);

// Where a second statement begins, in characters (code points) from 0, or none.
// Quoted runs, bracketed names and comments never count.
std::optional<std::size_t> second_statement_at(std::string_view sql);

// Whether a PRAGMA of this name, with or without a value, changes the connection or
// the file.
bool pragma_changes_state(std::string_view name, std::optional<std::string_view> value);

// Why the console denies an authorizer action with these arguments, or none to allow.
std::optional<std::string> console_denial(int action, const char* first, const char* second);

// The first reason for a denial during one run.
struct DenialNote {
  std::optional<std::string> reason;
};

// SQLite's authorizer callback over console_denial; `note` is the run's DenialNote,
// which keeps the first reason.
int console_authorizer(void* note, int action, const char* first, const char* second,
                       const char* database, const char* accessor);

}  // namespace corv::db
