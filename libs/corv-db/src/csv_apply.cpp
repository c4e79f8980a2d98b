/*
 * Imports CSV rows into an SQLite table inside one transaction, from records already in memory or
 * from a planned file that is read a second time. Both sources go through write_rows, which calls
 * the source's next, field and finish in turn. write_rows begins the transaction and, when asked,
 * runs the CREATE statement. It then checks the table against the header again and picks a value
 * kind for each column from its declared type. It builds one INSERT with a placeholder per header
 * column, then converts and binds every field row by row. Any failure rolls everything back; a
 * file whose stamp, widths, row count, byte count or hash differ from its plan imports nothing.
 */
#include <unicode/uchar.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <unordered_map>

#include "corv/db/csv_file.hpp"
#include "corv/db/csv_import.hpp"
#include "corv/db/csv_stream.hpp"
#include "corv/db/quote.hpp"
#include "corv/db/schema.hpp"
#include "corv/db/sql.hpp"
#include "corv/posix/unique_fd.hpp"
#include "corv/text/utf8.hpp"
#include "csv_numbers.hpp"

namespace corv::db {
namespace {

// The first argument must already be in ASCII upper case, as kind_of passes it.
bool contains(const std::string& upper, std::string_view part) {
  return upper.find(part) != std::string::npos;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; every other byte, UTF-8 sequences included, passes through, so
    // type names are matched in ASCII only.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The field as the person should see it in a refusal: quoted, with escapes for what
// does not print, and cut after its first 100 characters.
std::string shown(std::string_view field) {
  constexpr std::size_t kShown = 100;
  std::string out = "\"";
  std::string_view rest = field;
  // count counts code points, not bytes, and is tested before each one is read, so a field of
  // exactly 100 characters gets no ellipsis, while one of 150 shows 100 followed by the ellipsis
  // and the closing quote.
  for (std::size_t count = 0; !rest.empty(); ++count) {
    if (count == kShown) {
      out += "\u2026\"";
      return out;
    }
    const auto step = corv::text::utf8_step(rest);
    rest.remove_prefix(step.length);
    const char32_t c = step.value;
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (c == U' ' || u_isgraph(static_cast<UChar32>(c))) {
      corv::text::append_utf8(out, c);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    }
  }
  out += "\"";
  return out;
}

// Undoes what the import began when it ends early; SQLite may have rolled back itself.
void roll_back(sqlite3* db) {
  // Autocommit of zero means a transaction is still open; when SQLite has already rolled back on
  // its own, autocommit is on again and no second ROLLBACK is sent.
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::expected<void, DbError> run(sqlite3* db, const std::string& sql) {
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(db, rc));
  return {};
}

std::expected<void, DbError> bind_value(sqlite3_stmt* s, int index, const CsvValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<Null>(value)) {
    rc = sqlite3_bind_null(s, index);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(s, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(s, index, *d);
  } else {
    const auto text = std::get<std::string_view>(value);
    // The records outlive the statement's run, so SQLite need not copy the text.
    rc = sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  // The statement's own connection is recovered so that the error carries that connection's
  // message.
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(sqlite3_db_handle(s), rc));
  return {};
}

// How a column takes a field, by the texts its declared type contains (in ASCII upper
// case): decided once per column, not once per field.
enum class ValueKind : unsigned char { Whole, Numeric, Real, Blob, Text };

// The tests run in order and the first hit wins: "BIGINT" is Whole, "DOUBLE PRECISION" is Real,
// "NUMBER" is Numeric, and an empty or unknown type is Text.
ValueKind kind_of(std::string_view declared_type) {
  const std::string type = ascii_upper(declared_type);
  if (contains(type, "INT")) return ValueKind::Whole;
  const bool real = contains(type, "REAL") || contains(type, "FLOA") || contains(type, "DOUB");
  // A type that names both NUM and a real word, such as "REAL NUMBER", falls through to Real.
  if (contains(type, "NUM") && !real) return ValueKind::Numeric;
  if (real) return ValueKind::Real;
  if (contains(type, "BLOB")) return ValueKind::Blob;
  return ValueKind::Text;
}

std::expected<CsvValue, std::string> text_to_value(std::string_view field, ValueKind kind) {
  // An empty field is NULL in every kind, Blob included, and this test comes before trimming; a
  // field of only spaces is not empty, so a Whole column refuses it.
  if (field.empty()) return Null{};
  const std::string_view trimmed = csv_detail::trimmed(field);
  switch (kind) {
    case ValueKind::Whole:
      if (auto whole = csv_detail::whole_number(trimmed)) return *whole;
      // Parsing uses the trimmed text, but the refusal shows the field as it was given.
      return std::unexpected(shown(field) + " is not a whole number");
    case ValueKind::Numeric:
      if (auto whole = csv_detail::whole_number(trimmed)) return *whole;
      // Digits that whole_number could not take are out of the int64 range, for example
      // "9223372036854775808"; they are refused rather than stored as a double that would round
      // them.
      if (csv_detail::digits_only(trimmed)) {
        return std::unexpected(shown(field) +
                               " is a whole number too large to keep without rounding");
      }
      if (auto number = csv_detail::decimal_number(trimmed)) return *number;
      return std::unexpected(shown(field) + " is not a number");
    case ValueKind::Real:
      if (auto number = csv_detail::decimal_number(trimmed)) return *number;
      return std::unexpected(shown(field) + " is not a number");
    case ValueKind::Blob: return std::unexpected(std::string("a blob cannot be read from a CSV"));
    case ValueKind::Text: break;
  }
  // Text keeps the untrimmed field, a view into the caller's records or stream.
  return field;
}

// The writing every import shares, in one transaction: the new table made (when
// `create` is given), the table checked against the header again, since it may have
// changed since planning, then each row of `rows` converted and inserted. `rows` gives
// the next row, its field for each header column, and a last check before the commit.
template <class Rows>
std::expected<std::uint64_t, DbError> write_rows(OpenDb& database,
                                                 std::optional<std::string_view> create,
                                                 std::string_view table,
                                                 std::span<const std::string_view> header,
                                                 const CsvSummary& summary, Rows& rows) {
  sqlite3* db = database.connection.get();
  // A deferred BEGIN takes no lock until the first read or write inside it.
  if (auto begun = run(db, "BEGIN DEFERRED"); !begun)
    return std::unexpected(std::move(begun.error()));
  // Every failure after BEGIN goes through fail, so no inserted row and no newly created table
  // survive it.
  auto fail = [&](DbError error) -> std::unexpected<DbError> {
    roll_back(db);
    return std::unexpected(std::move(error));
  };
  if (create) {
    if (auto made = run(db, std::string(*create)); !made) return fail(std::move(made.error()));
  }
  // This check runs after the CREATE, so a table made just above is checked too, and a refusal
  // here also undoes its creation.
  if (auto plan = csv_detail::plan_with_header(db, table, header, summary); !plan) {
    return fail(std::move(plan.error()));
  }
  auto columns = table_columns(db, table);
  if (!columns) return fail(std::move(columns.error()));
  std::unordered_map<std::string_view, std::string_view> declared;
  // try_emplace keeps the first column of a repeated name; the views point into *columns, which
  // outlives the loop below.
  for (const auto& column : *columns) declared.try_emplace(column.name, column.declared_type);
  std::vector<ValueKind> kinds;
  std::string names, parameters;
  for (const auto field : header) {
    // operator[] gives an empty declared type for a header name absent from the table, and kind_of
    // reads that as Text.
    kinds.push_back(kind_of(declared[field]));
    if (!names.empty()) {
      names += ", ";
      parameters += ", ";
    }
    names += quote_identifier(field);
    parameters += "?";
  }
  // For a header a, b and a table t this gives INSERT INTO followed by the quoted t, (a, b) VALUES
  // (?, ?), with each name quoted.
  const std::string sql =
      "INSERT INTO " + quote_identifier(table) + " (" + names + ") VALUES (" + parameters + ")";

  std::uint64_t written = 0;
  {
    // The statement belongs to this block and is destroyed at its end, before finish and COMMIT
    // run.
    auto statement = prepare(db, sql);
    if (!statement) return fail(std::move(statement.error()));
    sqlite3_stmt* s = statement->get();
    for (;;) {
      auto more = rows.next();
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      for (std::size_t i = 0; i < header.size(); ++i) {
        auto value = text_to_value(rows.field(i), kinds[i]);
        if (!value) return fail(import_error_at(written, header[i], value.error()));
        // SQLite parameters count from 1, so field i binds to parameter i + 1; every parameter is
        // bound again for each row.
        if (auto bound = bind_value(s, static_cast<int>(i + 1), *value); !bound) {
          return fail(std::move(bound.error()));
        }
      }
      if (auto done = step(s); !done) return fail(std::move(done.error()));
      // Reset lets the one prepared INSERT run again for the next row.
      sqlite3_reset(s);
      ++written;
    }
  }
  // finish runs before COMMIT, so a file found changed at the end rolls back every row already
  // inserted.
  if (auto whole = rows.finish(written); !whole) return fail(std::move(whole.error()));
  const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // The error is read before the rollback, which could replace the connection's last message.
    DbError error = sqlite_failure(db, rc);
    roll_back(db);
    return std::unexpected(std::move(error));
  }
  // After a successful COMMIT the connection is back in autocommit, so this sends nothing unless a
  // transaction is still open.
  roll_back(db);
  return written;
}

// The data rows of records in memory.
struct RecordRows {
  // record starts at 0, the header row, and next steps before it tests, so the first data row is
  // record 1 and records holding only a header yield no rows.
  const CsvRecords& records;
  std::size_t record = 0;
  std::expected<bool, DbError> next() { return ++record < records.size(); }
  std::string_view field(std::size_t i) const { return records.field(record, i); }
  // Records in memory have nothing to check once every row is written.
  std::expected<void, DbError> finish(std::uint64_t) const { return {}; }
};

std::expected<std::uint64_t, DbError> write_records(OpenDb& database,
                                                    std::optional<std::string_view> create,
                                                    std::string_view table, bool trimmed,
                                                    const CsvRecords& records) {
  // A read-only database is refused before any SQL runs.
  if (database.read_only) return std::unexpected(DbError{DbError::ReadOnly{*database.read_only}});
  const CsvSummary summary = summarise_records(records);
  std::vector<std::string_view> header = csv_detail::header_of(records);
  // Only create_and_fill_table asks for trimmed names; insert_csv_rows matches header names
  // exactly as written.
  if (trimmed) {
    for (auto& name : header) name = corv::text::trim(name);
  }
  RecordRows rows{records};
  return write_rows(database, create, table, header, summary, rows);
}

// The data rows of the planned file, read again. Any sign that it is not the file
// that was planned (a row of another width, a failed read, other bytes in the end)
// refuses the whole import.
struct FileRows {
  CsvStream& stream;
  const CsvFileImport& import;
  // The width of the file's header row, which every data row must match when positions is empty.
  std::size_t width;

  DbError changed() const { return message_error(csv_file_changed(import.file.name)); }
  std::expected<bool, DbError> next() {
    auto more = stream.next();
    if (!more) {
      // Only an I/O failure is reported as a read failure; any other stream error means the file
      // no longer parses as it did when planned.
      if (more.error().kind == CsvStreamError::Kind::Io) {
        return std::unexpected(
            message_error(csv_detail::read_refusal(import.file.name, more.error())));
      }
      return std::unexpected(changed());
    }
    // The width is checked only when header columns map straight onto file fields; with positions,
    // rows of any width pass.
    if (*more && import.positions.empty() && stream.width() != width)
      return std::unexpected(changed());
    return *more;
  }
  std::string_view field(std::size_t i) const {
    if (import.positions.empty()) return stream.field(i);
    // positions[i] is the file field for header column i; a position past this row's width reads
    // as empty and becomes NULL.
    const std::size_t position = import.positions[i];
    return position < stream.width() ? stream.field(position) : std::string_view();
  }
  std::expected<void, DbError> finish(std::uint64_t written) const {
    const CsvFile& file = import.file;
    // After the last row, the row count, byte count and hash must all equal the plan's; for
    // example, one appended row makes written exceed file.rows.
    if (written != file.rows || stream.bytes() != file.bytes || stream.hash() != file.hash) {
      return std::unexpected(changed());
    }
    return {};
  }
};

}  // namespace

std::expected<CsvValue, std::string> csv_text_to_value(std::string_view field,
                                                       std::string_view declared_type) {
  return text_to_value(field, kind_of(declared_type));
}

DbError import_error_at(std::size_t index, std::string_view column, std::string_view message) {
  return message_error("line " + std::to_string(index + 2) + ", column " + shown_csv_text(column) +
                       ": " + std::string(message));
}

std::expected<std::uint64_t, DbError> insert_csv_rows(OpenDb& database, std::string_view table,
                                                      const CsvRecords& records) {
  // No CREATE is run and header names are left untrimmed.
  return write_records(database, std::nullopt, table, false, records);
}

std::expected<std::uint64_t, DbError> apply_csv_file(OpenDb& database,
                                                     const CsvFileImport& import) {
  if (database.read_only) return std::unexpected(DbError{DbError::ReadOnly{*database.read_only}});
  const CsvFile& file = import.file;
  // open_csv opens read-only, non-blocking and close-on-exec, so a FIFO cannot hold the open.
  corv::posix::UniqueFd fd(csv_detail::open_csv(file.path));
  if (!fd.ok())
    return std::unexpected(
        message_error(csv_detail::unreadable(file.name, db_error_text(io_error(errno)))));
  struct stat facts{};
  if (::fstat(fd.get(), &facts) != 0) {
    return std::unexpected(
        message_error(csv_detail::unreadable(file.name, db_error_text(io_error(errno)))));
  }
  // The stamp holds device, inode, size and modification time in nanoseconds; any difference, or a
  // file that is not regular, refuses the import before a byte is read.
  if (!S_ISREG(facts.st_mode) || csv_detail::stamp_of(facts) != file.stamp) {
    return std::unexpected(message_error(csv_file_changed(file.name)));
  }
  CsvStream stream(fd.get());
  auto first = stream.next();
  // The header row must still be there and, when positions is empty, as wide as the planned
  // header; an empty file has no header and is refused here.
  if (!first || !*first || (import.positions.empty() && stream.width() != import.header.width(0))) {
    return std::unexpected(message_error(csv_file_changed(file.name)));
  }
  CsvSummary summary;
  // The summary comes from the plan rather than a fresh count, since the file's rows are read only
  // once, during the writing.
  summary.header = import.header;
  summary.rows = file.rows;
  std::vector<std::string_view> header = csv_detail::header_of(import.header);
  // As with records, header names are trimmed only when a new table is created.
  if (import.create) {
    for (auto& name : header) name = corv::text::trim(name);
  }
  // FileRows takes its width from the header row just read, so every data row is compared with it.
  FileRows rows{stream, import, stream.width()};
  return write_rows(database, import.create, import.table, header, summary, rows);
}

// The table is made inside the import's transaction, so that whatever ends the import
// early, a kill included, leaves no table behind.
std::expected<std::uint64_t, DbError> create_and_fill_table(OpenDb& database,
                                                            std::string_view create,
                                                            std::string_view table,
                                                            const CsvRecords& records) {
  // The header names are trimmed before the table is checked and filled.
  return write_records(database, create, table, true, records);
}

}  // namespace corv::db
