#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corv::db {

// Why an open database may not be written. Absent means writable.
enum class ReadOnlyReason : unsigned char {
  OpenedForBrowsing = 0,
  InUseElsewhere = 1,
  UnfinishedLog = 2,
  NotWritable = 3,
};

std::string_view read_only_reason_text(ReadOnlyReason reason);

// The one error value of the database layer; commands turn it into one sentence
// with db_error_text.
struct DbError {
  // The file does not begin with the SQLite header.
  struct NotSqlite {
    std::filesystem::path path;
  };
  // An operating-system failure, by its error number.
  struct Io {
    int code = 0;
  };
  // A failure of SQLite or of our access layer around it.
  struct Sqlite {
    int code = 0;           // primary result code
    int extended_code = 0;  // extended result code
    std::optional<std::string> message;
    // Set when preparing failed: the statement and the byte offset SQLite named.
    std::optional<std::string> statement;
    int offset = -1;
  };
  // A write asked of a database that is open read-only.
  struct ReadOnly {
    ReadOnlyReason reason = ReadOnlyReason::OpenedForBrowsing;
  };
  // A sentence the layer words itself.
  struct Message {
    std::string text;
  };

  std::variant<NotSqlite, Io, Sqlite, ReadOnly, Message> kind;
};

// The sentence of an error, for the person at the keyboard. Never fails.
std::string db_error_text(const DbError& error);

// A failure that belongs to one table, view or index rather than to the file or the
// connection: SQLite's generic error (it names a table that is gone) or a virtual
// table's damaged content. A busy, stopped or failing file is no such failure.
bool fails_one_object(const DbError& error);

DbError io_error(int code);
DbError message_error(std::string text);
// A failure of the access layer itself ("Query returned no rows"); reads like
// SQLite's own generic error.
DbError access_error(std::string text);

}  // namespace corv::db
