#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corv/db/cells.hpp"
#include "corv/db/console.hpp"
#include "corv/db/error.hpp"
#include "corv/db/sql.hpp"
#include "corv/posix/replacement.hpp"

// Writing the rows of one read-only statement as CSV.
namespace corv::db {

// A text as a CSV field: quoted when it holds a comma, a quote or a line end, or
// begins or ends with a space.
std::string csv_quote(std::string_view text);
// One cell as a CSV field.
std::string csv_field_text(const Value& value);
// The header fields.
std::vector<std::string> quote_all(const std::vector<std::string>& names);

// Where the CSV text goes; a failed write is an Io error.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual std::expected<void, DbError> write(std::string_view bytes) = 0;
};

// A file written through an 8192-byte buffer. Owns its descriptor.
class BufferedFileWriter : public ByteWriter {
 public:
  explicit BufferedFileWriter(int fd) : fd_(fd) {}
  ~BufferedFileWriter() override;
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

  std::expected<void, DbError> write(std::string_view bytes) override;
  // Writes what the buffer holds.
  std::expected<void, DbError> flush();
  // Flushes and closes; a failure of either is the result.
  std::expected<void, DbError> close();

 private:
  int fd_;
  std::string buffer_;
};

// What an export wrote.
struct CsvCounts {
  std::uint64_t rows = 0;
  std::uint64_t described_blobs = 0;
  std::uint64_t wkt_geometries = 0;
};

// A statement accepted for export: one statement, read-only, passed by the console's
// authorizer, which stays on the connection while the rows are read.
class ExportStatement {
 public:
  ExportStatement(const ExportStatement&) = delete;
  ExportStatement& operator=(const ExportStatement&) = delete;
  ExportStatement(ExportStatement&&) = default;
  ExportStatement& operator=(ExportStatement&&) = delete;
  ~ExportStatement();

 private:
  friend std::expected<ExportStatement, DbError> prepare_export(sqlite3* db, std::string_view sql);
  friend std::expected<CsvCounts, DbError> write_export(ExportStatement& statement, ByteWriter& out,
                                                        bool wkt);
  ExportStatement(sqlite3* db, std::unique_ptr<DenialNote> note);

  sqlite3* db_;
  std::unique_ptr<DenialNote> note_;
  Statement statement_;
};

// Checks the statement before anything is written: a second statement, anything the
// console's authorizer denies and any statement that writes are refused.
std::expected<ExportStatement, DbError> prepare_export(sqlite3* db, std::string_view sql);

// Writes the header line and every row, one at a time.
std::expected<CsvCounts, DbError> write_export(ExportStatement& statement, ByteWriter& out,
                                               bool wkt);

// Writes the header and every row of `sql` as a CSV file at the chosen path, by the
// rule of corv/posix/replacement.hpp: the statement is checked first, a `held` file
// or one that is no ordinary file is refused, and the file takes the chosen name only
// once it is whole, so a failure leaves a file that was there as it was.
std::expected<CsvCounts, DbError> export_csv_file(sqlite3* db, std::string_view sql,
                                                  const std::filesystem::path& chosen, bool wkt,
                                                  std::span<const posix::HeldName> held);

// The first two of the above.
std::expected<CsvCounts, DbError> query_to_csv(sqlite3* db, std::string_view sql, ByteWriter& out,
                                               bool wkt);

}  // namespace corv::db
