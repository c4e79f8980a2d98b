/*
 * Plans, applies and discards CSV imports into an open database, holding each file as text records
 * in memory. read_import_file reads the whole file within a size cap, checks that it is UTF-8, and
 * splits it into records whose first record is the header. A header that fits the table goes into
 * the imports map as ready to apply. Otherwise the records wait in the unmatched map with a
 * column-matching question, until plan_import_matched rebuilds them under the chosen names or
 * plan_import_held_new plans a new table from them. apply_import takes the ready import out and
 * either creates and fills a table or inserts into one, putting the import back if that fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "commands.hpp"
#include "corv/db/csv_import.hpp"
#include "corv/db/schema.hpp"
#include "corv/posix/unique_fd.hpp"
#include "corv/text/utf8.hpp"
#include "quillet/paths.hpp"
#include "quillet/project_writes.hpp"

namespace quillet::commands {
namespace {

using corv::db::CsvRecords;

// The file's name without its last extension; a name whose only dot leads stays whole.
std::string file_stem(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const auto dot = name.rfind('.');
  // For example, "trees.old.csv" gives "trees.old", while ".profile" and "notes" stay whole.
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return corv::text::lossy_utf8(stem);
}

// The whole file as UTF-8 text, split into records. A file larger than an import may
// hold is refused before it is read.
Outcome<CsvRecords> read_import_file(const std::filesystem::path& file) {
  auto unreadable = [&](const std::string& reason) {
    return std::unexpected(display_name(file) + " could not be read as text: " + reason);
  };
  auto os_error = [&](int code) {
    return unreadable(corv::db::db_error_text(corv::db::io_error(code)));
  };
  // Non-blocking, so a FIFO answers at once instead of waiting for a writer.
  corv::posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return os_error(errno);
  struct stat facts {};
  if (::fstat(fd.get(), &facts) != 0) return os_error(errno);
  // A negative st_size is treated as 0. The size is only a first guess, because the loop below
  // reads on until end of file.
  const auto size = static_cast<std::size_t>(std::max<off_t>(facts.st_size, 0));
  // A file already at or above the limit is refused before any byte is read.
  if (size >= corv::db::kCsvMemoryLimit) return std::unexpected(corv::db::csv_too_large(corv::db::kCsvMemoryLimit));
  std::string text;
  text.resize(size);
  std::size_t got = 0;
  for (;;) {
    // When the buffer is full, it grows and reading goes on. For example, a 10-byte file fills its
    // 10 bytes, grows to 4096, and the next read returns 0 and ends the loop. An empty file or a
    // FIFO starts at 0 and grows to 4096 straight away.
    if (got == text.size()) {
      // Growth stops once a full buffer has reached the limit, so a file that keeps growing while
      // it is read is still capped.
      if (text.size() >= corv::db::kCsvMemoryLimit) {
        return std::unexpected(corv::db::csv_too_large(corv::db::kCsvMemoryLimit));
      }
      text.resize(std::max<std::size_t>(text.size() * 2, 4096));  // it grew since stat
    }
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      // An interrupted read is retried, and nothing already read is lost.
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // This cuts the buffer down to the bytes actually read.
  text.resize(got);
  if (!corv::text::is_valid_utf8(text)) return unreadable("stream did not contain valid UTF-8");
  return corv::db::read_csv(std::move(text));
}

wire::ImportPlan planned(std::string sentence, std::uint64_t rows, std::vector<std::string> unfilled) {
  return wire::ImportPlan{std::move(sentence), rows, std::move(unfilled), std::nullopt};
}

// The file's records with each kept column under its chosen name, every row exactly
// as wide as the new header.
CsvRecords matched_records(const CsvRecords& held,
                           const std::vector<std::pair<std::size_t, std::string_view>>& kept) {
  CsvRecords out;
  for (const auto& [position, name] : kept) out.add_field(name);
  out.end_record();
  // Row 0 is the file's own header, which the kept names replace, so copying starts at row 1.
  for (std::size_t r = 1; r < held.size(); ++r) {
    for (const auto& [position, name] : kept) {
      // For example, kept (0,"id") and (2,"name") turn the row ["1","x"] into ["1",""]. A row
      // wider than the file's header loses its extra fields.
      out.add_field(position < held.width(r) ? held.field(r, position) : std::string_view());
    }
    out.end_record();
  }
  return out;
}

}  // namespace

// The file's work lock is held from the lookup until the entry is written, and the
// inner map is taken inside it, as every import command does.
Outcome<wire::ImportPlan> plan_import_file(Host& host, std::string_view id, std::string_view table,
                                           const std::filesystem::path& file) {
  // The whole file is read before the work lock is taken, so a large read does not hold up other
  // work on this database.
  auto records = read_import_file(file);
  if (!records) return std::unexpected(std::move(records.error()));
  const auto work = host.files.hold(id);
  auto db = find_open(host, id);
  if (!db) return std::unexpected(std::move(db.error()));
  sqlite3* connection = (*db)->connection.get();
  auto columns = corv::db::table_columns(connection, table);
  if (!columns) return std::unexpected(corv::db::db_error_text(columns.error()));

  std::vector<std::string> names;
  for (const auto& column : *columns) names.push_back(column.name);
  const std::unordered_set<std::string_view> known(names.begin(), names.end());
  std::vector<std::string> header;
  if (!records->empty()) header = records->record(0);
  // An empty record list means the file has no header at all. One header name that is not a column
  // sends the whole file to matching.
  const bool direct = records->empty() || names.empty() ||
                      std::all_of(header.begin(), header.end(),
                                  [&](const std::string& field) { return known.contains(field); });
  if (direct) {
    auto plan = corv::db::plan_into_table(connection, table, *records);
    if (!plan) return std::unexpected(corv::db::db_error_text(plan.error()));
    auto imports = host.maps.imports.lock();
    if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
    // The records keep their own header row, and with no create statement, apply_import inserts
    // into the existing table.
    imports.insert(std::string(id), HeldImport{std::string(table), std::move(*records), std::nullopt});
    return planned(std::move(plan->sentence), plan->rows, std::move(plan->unfilled));
  }
  auto suggested = corv::db::match_header_columns(header, names);
  wire::ColumnMatching question{std::string(table), display_name(file), std::move(header),
                                std::move(names), std::move(suggested)};
  auto unmatched = host.maps.unmatched.lock();
  if (unmatched.poisoned()) return std::unexpected(std::string(kNotOpen));
  // The stem is kept so that plan_import_held_new can name a new table from it later.
  unmatched.insert(std::string(id), HeldFile{std::string(table), std::move(*records), file_stem(file)});
  return wire::ImportPlan{"", 0, {}, std::move(question)};
}

Outcome<wire::ImportPlan> plan_import_new_file(Host& host, std::string_view id,
                                               const std::filesystem::path& file) {
  auto records = read_import_file(file);
  if (!records) return std::unexpected(std::move(records.error()));
  const std::string stem = file_stem(file);
  const auto work = host.files.hold(id);
  auto db = find_open(host, id);
  if (!db) return std::unexpected(std::move(db.error()));
  auto plan = corv::db::plan_new_table((*db)->connection.get(), stem, *records);
  if (!plan) return std::unexpected(corv::db::db_error_text(plan.error()));
  auto imports = host.maps.imports.lock();
  if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
  // plan->create is what makes apply_import create and fill a table, rather than insert into one,
  // under plan->table.
  imports.insert(std::string(id), HeldImport{plan->table, std::move(*records), plan->create});
  return planned(std::move(plan->sentence), plan->rows, {});
}

// Looks the database up before it takes Unmatched, in the order plan_import takes
// them, so the two can never wait on each other; the answers stay those of checking
// Unmatched first.
Outcome<wire::ImportPlan> plan_import_matched(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::column_matching("matched"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, matched] = *args;
  const auto work = host.files.hold(id);
  const auto db = find_open(host, id);
  auto unmatched = host.maps.unmatched.lock();
  if (unmatched.poisoned()) return std::unexpected(std::string(kNotOpen));
  HeldFile* held = unmatched.find(id);
  if (!held) return std::unexpected(std::string(kNoFileWaiting));
  // An empty record list has no header to match the columns against.
  if (held->records.empty()) return std::unexpected(std::string("that file has no header row"));
  // The width of record 0 is the header's field count, and the matching needs exactly one entry
  // per field.
  if (matched.size() != held->records.width(0)) {
    return std::unexpected(std::string("the matching does not fit the file's columns; read the file again"));
  }
  std::vector<std::pair<std::size_t, std::string_view>> kept;
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (matched[i]) kept.emplace_back(i, *matched[i]);
  }
  if (kept.empty()) {
    return std::unexpected(std::string("every column is left out, so there is nothing to import"));
  }
  // For example, matched = ["a", null, "a"] keeps (0,a) and (2,a), which both go to "a", so it is
  // refused.
  for (std::size_t k = 1; k < kept.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (kept[j].second == kept[k].second) {
        return std::unexpected("two of the file's columns go to " + std::string(kept[k].second) +
                               "; a column can take one of them");
      }
    }
  }
  // The records are rebuilt before a failed lookup is reported, but nothing is stored until the
  // plan succeeds.
  CsvRecords records = matched_records(held->records, kept);
  if (!db) return std::unexpected(db.error());
  auto plan = corv::db::plan_into_table((*db)->connection.get(), held->table, records);
  if (!plan) return std::unexpected(corv::db::db_error_text(plan.error()));
  // The table name is moved out before remove drops the entry that holds it.
  std::string table = std::move(held->table);
  unmatched.remove(id);
  auto imports = host.maps.imports.lock();
  if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
  imports.insert(id, HeldImport{std::move(table), std::move(records), std::nullopt});
  return planned(std::move(plan->sentence), plan->rows, std::move(plan->unfilled));
}

Outcome<wire::ImportPlan> plan_import_held_new(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  const auto work = host.files.hold(id);
  const auto db = find_open(host, id);
  auto unmatched = host.maps.unmatched.lock();
  if (unmatched.poisoned()) return std::unexpected(std::string(kNotOpen));
  HeldFile* held = unmatched.find(id);
  if (!held) return std::unexpected(std::string(kNoFileWaiting));
  if (!db) return std::unexpected(db.error());
  auto plan = corv::db::plan_new_table((*db)->connection.get(), held->stem, held->records);
  if (!plan) return std::unexpected(corv::db::db_error_text(plan.error()));
  // The records are moved out of the entry that remove hands back, only after the plan has
  // succeeded.
  CsvRecords records = std::move(unmatched.remove(id)->records);
  auto imports = host.maps.imports.lock();
  if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
  imports.insert(id, HeldImport{plan->table, std::move(records), plan->create});
  return planned(std::move(plan->sentence), plan->rows, {});
}

Outcome<std::string> apply_import(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  const auto work = host.files.hold(id);
  {
    auto pending = host.maps.pending.lock();
    // A pending map left unusable cannot tell; the import is not held up by it.
    if (!pending.poisoned()) {
      // Only a non-empty change list blocks the import; an id with no entry goes ahead.
      if (auto* changes = pending.find(id); changes && !changes->empty()) {
        return std::unexpected(
            std::string("there are changes waiting. Apply or discard them first, and then import."));
      }
    }
  }
  std::optional<HeldImport> held;
  {
    auto imports = host.maps.imports.lock();
    if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
    // The import leaves the map before the write, so a second apply on the same id finds nothing
    // waiting.
    held = imports.remove(id);
    if (!held) return std::unexpected(std::string(kNoImportWaiting));
  }
  auto found = find_open(host, id);
  if (!found) return std::unexpected(std::move(found.error()));
  corv::db::OpenDb* db = *found;
  // A held create statement means the table is new, so it is created and filled in one call;
  // otherwise the rows go into the existing table.
  auto written = held->create
                     ? corv::db::create_and_fill_table(*db, *held->create, held->table, held->records)
                     : corv::db::insert_csv_rows(*db, held->table, held->records);
  if (!written) {
    auto imports = host.maps.imports.lock();
    // A failed write puts the import back so it can be applied again or discarded; if imports is
    // poisoned, the import is dropped.
    if (!imports.poisoned()) imports.insert(id, std::move(*held));
    return std::unexpected(corv::db::db_error_text(written.error()));
  }
  record_project_write(host, *db);
  return std::to_string(*written) + " row(s) imported into " + held->table;
}

Outcome<Nothing> discard_import(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  {
    auto imports = host.maps.imports.lock();
    if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
    // Removing an id that has nothing waiting is not an error.
    imports.remove(id);
  }
  // Imports is released before unmatched is taken, so this command never holds both at once.
  auto unmatched = host.maps.unmatched.lock();
  if (unmatched.poisoned()) return std::unexpected(std::string(kNotOpen));
  unmatched.remove(id);
  return Nothing{};
}

}  // namespace quillet::commands
