/*
 * Runs one read-only SQL query and writes its result as CSV, either to any ByteWriter or to a
 * temporary file that takes the chosen name only once everything is written. prepare_export
 * refuses more than one statement and prepares the query under an authorizer that ExportStatement
 * keeps installed for the statement's whole life; it also refuses a statement that writes.
 * write_export writes a header line of column names, then one line per row, and a refusal the
 * authorizer notes at any point ends the export. Blobs become WKT text when asked and when they
 * decode, and are otherwise described; the counts report rows, WKT geometries and described blobs.
 * BufferedFileWriter gathers writes into one 8 KiB buffer.
 */
#include "corv/db/csv_export.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "corv/db/geometry.hpp"
#include "corv/db/rows.hpp"
#include "corv/posix/replacement.hpp"
#include "corv/posix/write_all.hpp"
#include "corv/text/shown.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

// A value that is not finite is written as the sqlite3 shell writes it, which the
// import reads back; an empty field would come back as NULL.
std::string real_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  // In fixed notation the largest double needs 309 digits and the smallest subnormal about 330
  // characters, both within 400.
  char buffer[400];
  std::to_chars_result done{};
  // Whole values below 1e15 keep one decimal so they read back as real: 3 gives "3.0"; others use
  // the shortest fixed form, so 0.1 gives "0.1" and 1e20 gives twenty-one digits.
  if (std::trunc(x) == x && std::fabs(x) < 1e15) {
    done = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 1);
  } else {
    done = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
  }
  return std::string(buffer, done.ptr);
}

std::unexpected<DbError> refused(std::string text) {
  return std::unexpected(message_error(std::move(text)));
}

// The exports' own temporary names: "{name}.{pid}-{counter}.part".
std::atomic<std::uint64_t>& export_counter() {
  // One counter for the whole process; being atomic, concurrent exports never take the same
  // number.
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

}  // namespace

BufferedFileWriter::~BufferedFileWriter() {
  // Only close flushes; bytes still in buffer_ when the writer is destroyed are not written.
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, DbError> BufferedFileWriter::write(std::string_view bytes) {
  constexpr std::size_t kBuffer = 8192;
  // Flush first when the new bytes would overflow the buffer: with 8000 bytes held and 500 more,
  // the 8000 go out and the 500 are kept.
  if (buffer_.size() + bytes.size() > kBuffer) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  // The buffer is always empty here, since a chunk this large either forced the flush above or
  // arrived with nothing held, so it is written at once.
  if (bytes.size() >= kBuffer) {
    buffer_.assign(bytes);
    return flush();
  }
  buffer_.append(bytes);
  return {};
}

std::expected<void, DbError> BufferedFileWriter::flush() {
  const auto written = corv::posix::write_all(fd_, buffer_);
  if (written.error != 0) {
    // Bytes already written are dropped from the buffer, so a later flush does not send them
    // twice.
    buffer_.erase(0, written.bytes);
    return std::unexpected(io_error(written.error));
  }
  buffer_.clear();
  return {};
}

std::expected<void, DbError> BufferedFileWriter::close() {
  auto flushed = flush();
  // fd_ is cleared before closing, so the destructor never closes the descriptor again, even when
  // close fails.
  const int fd = std::exchange(fd_, -1);
  const int closed = ::close(fd) == 0 ? 0 : errno;
  // A flush error takes precedence over a close error.
  if (!flushed) return flushed;
  if (closed != 0) return std::unexpected(io_error(closed));
  return {};
}

std::string csv_quote(std::string_view text) {
  // An empty text gives an empty field, exactly as NULL does.
  if (text.empty()) return {};
  // Quoting is needed for a comma, a quote, a line break or a space at either end; inner quotes
  // are doubled, so a"b becomes "a""b".
  const bool quoted = text.find_first_of(",\"\n\r") != std::string_view::npos ||
                      text.front() == ' ' || text.back() == ' ';
  if (!quoted) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string csv_field_text(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // NULL gives an empty field, integers their decimal digits and text a quoted field; any
        // other value is written as its quoted summary.
        if constexpr (std::is_same_v<T, Null>)
          return {};
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, double>)
          return real_text(v);
        else if constexpr (std::is_same_v<T, std::string>)
          return csv_quote(v);
        else
          return csv_quote(v.summary);
      },
      value);
}

std::vector<std::string> quote_all(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(csv_quote(name));
  return out;
}

ExportStatement::ExportStatement(sqlite3* db, std::unique_ptr<DenialNote> note)
    : db_(db), note_(std::move(note)) {
  // note_ is the authorizer's user data, so every denial during prepare and step is recorded
  // there.
  sqlite3_set_authorizer(db_, console_authorizer, note_.get());
}

ExportStatement::~ExportStatement() {
  // A moved-from object has no note and leaves the authorizer to the object that owns it now.
  if (!note_) return;  // moved from
  // The statement is released before the authorizer is removed, so it never runs without it.
  statement_.reset();
  sqlite3_set_authorizer(db_, nullptr, nullptr);
}

std::expected<ExportStatement, DbError> prepare_export(sqlite3* db, std::string_view sql) {
  if (const auto at = second_statement_at(sql)) {
    return refused("there is more than one statement here; the second begins at character " +
                   std::to_string(*at) + ".");
  }
  // The authorizer stays for the whole run: a statement prepares others as it steps.
  ExportStatement accepted(db, std::make_unique<DenialNote>());
  auto statement = prepare(db, sql);
  // The note is read before the prepare result, because a denied prepare fails with a bare
  // authorization error and the note gives the reason.
  if (accepted.note_->reason)
    return refused(*accepted.note_->reason + ", so it does not run here.");
  if (!statement) return std::unexpected(std::move(statement.error()));
  // A nonzero answer from sqlite3_stmt_readonly means the statement cannot write; anything else is
  // refused.
  if (sqlite3_stmt_readonly(statement->get()) == 0) {
    return refused("that statement changes the database, so it does not run here.");
  }
  accepted.statement_ = std::move(*statement);
  return accepted;
}

std::expected<CsvCounts, DbError> write_export(ExportStatement& statement, ByteWriter& out,
                                               bool wkt) {
  sqlite3_stmt* s = statement.statement_.get();
  const DenialNote& note = *statement.note_;
  auto denial = [&](DbError error) -> std::unexpected<DbError> {
    if (note.reason) return refused(*note.reason + ", so it does not run here.");
    return std::unexpected(std::move(error));
  };
  const int width = sqlite3_column_count(s);
  std::string line;
  for (int i = 0; i < width; ++i) {
    const char* name = sqlite3_column_name(s, i);
    if (i) line.push_back(',');
    // A missing column name becomes an empty field, and bytes that are not UTF-8 are replaced
    // before quoting.
    line += csv_quote(corv::text::lossy_utf8(name ? name : ""));
  }
  line.push_back('\n');
  if (auto written = out.write(line); !written) return std::unexpected(std::move(written.error()));
  if (auto bound = bind_texts(s, {}); !bound) return std::unexpected(std::move(bound.error()));

  CsvCounts counts;
  for (;;) {
    auto more = step(s);
    // When the authorizer noted a reason, that reason replaces SQLite's own error.
    if (!more) return denial(std::move(more.error()));
    if (!*more) break;
    line.clear();
    for (int i = 0; i < width; ++i) {
      if (i) line.push_back(',');
      // With wkt on, a blob that geometry_wkt cannot read falls through and is described like any
      // other blob.
      if (wkt && sqlite3_column_type(s, i) == SQLITE_BLOB) {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, i));
        if (auto text = geometry_wkt(Bytes(bytes, size))) {
          line += csv_quote(*text);
          ++counts.wkt_geometries;
          continue;
        }
      }
      const Value value = value_from_sql(s, i);
      if (std::holds_alternative<BlobSummary>(value)) ++counts.described_blobs;
      line += csv_field_text(value);
    }
    line.push_back('\n');
    if (auto written = out.write(line); !written)
      return std::unexpected(std::move(written.error()));
    ++counts.rows;
  }
  if (const int rc = sqlite3_reset(s); rc != SQLITE_OK)
    return denial(sqlite_failure(sqlite3_db_handle(s), rc));
  // A denial that did not stop stepping still refuses the export after all rows are written;
  // query_to_csv has already passed those lines to out.
  if (note.reason) return refused(*note.reason + ", so it does not run here.");
  return counts;
}

std::expected<CsvCounts, DbError> export_csv_file(sqlite3* db, std::string_view sql,
                                                  const std::filesystem::path& chosen, bool wkt,
                                                  std::span<const posix::HeldName> held) {
  // The statement is checked before the chosen file is touched, so a refusal leaves a
  // file that was there as it was.
  auto statement = prepare_export(db, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // Target refusals keep their own text, a lack of free temporary names gets a sentence, and any
  // other fault is reported as its I/O error.
  auto failure = [&](const posix::TargetError& error) -> std::unexpected<DbError> {
    const std::string shown = corv::text::shown_name(chosen.native());
    if (posix::is_refusal(error.fault)) return refused(posix::target_refusal_text(chosen, error));
    if (error.fault == posix::TargetFault::NoFreeName) {
      return refused(shown + " could not be written: no free temporary name");
    }
    return std::unexpected(io_error(error.code));
  };
  auto target = posix::check_target(chosen, held);
  if (!target) return failure(target.error());
  // The temporary takes its number from the shared counter and ends in ".part".
  auto pending = posix::PendingFile::create(*target, {export_counter(), ".part"}, held);
  if (!pending) return failure(pending.error());
  // The writer closes its own descriptor; the pending file keeps one to flush with.
  const int fd = ::dup(pending->fd());
  if (fd < 0) return std::unexpected(io_error(errno));
  BufferedFileWriter out(fd);
  // Dropping the pending file on any failure below removes the temporary.
  auto counts = write_export(*statement, out, wkt);
  // Returning here drops the pending file, which removes the temporary, and the writer's
  // destructor closes the duplicated descriptor.
  if (!counts) return counts;
  // Closing before commit makes sure every byte is in the temporary before it takes the chosen
  // name.
  if (auto closed = out.close(); !closed) return std::unexpected(std::move(closed.error()));
  if (auto done = pending->commit(); !done) return failure(done.error());
  return counts;
}

std::expected<CsvCounts, DbError> query_to_csv(sqlite3* db, std::string_view sql, ByteWriter& out,
                                               bool wkt) {
  auto accepted = prepare_export(db, sql);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  // No temporary is involved: lines go straight to out as they are made.
  return write_export(*accepted, out, wkt);
}

}  // namespace corv::db
