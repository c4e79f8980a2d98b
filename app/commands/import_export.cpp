/*
 * Plans, applies and discards CSV imports into an open database, and exports a query's rows to a
 * chosen CSV file. Planning first summarises the chosen file, before the file's work lock is
 * taken. If the file's header fits the table, the summary and the open file go straight into the
 * imports map. Otherwise they wait in the unmatched map with a column-matching question, until
 * plan_import_matched or plan_import_held_new turns them into an import. apply_import takes the
 * held import out, writes it in place and puts it back if the write fails, while discard_import
 * clears both maps for the id. Locks are taken in the order work lock, then unmatched, then
 * imports.
 */
#include <unordered_set>

#include "commands.hpp"
#include "corv/db/csv_export.hpp"
#include "corv/db/csv_import.hpp"
#include "corv/db/schema.hpp"
#include "corv/text/shown.hpp"
#include "corv/text/utf8.hpp"
#include "quillet/dialogs.hpp"
#include "quillet/paths.hpp"
#include "quillet/project_writes.hpp"

namespace quillet::commands {
namespace {

// The file's name without its last extension; a name whose only dot leads stays whole.
std::string file_stem(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const auto dot = name.rfind('.');
  // For example, "roads.v2.csv" gives "roads.v2", ".hidden" stays ".hidden", and "notes" stays
  // "notes".
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return corv::text::lossy_utf8(stem);
}

// Builds a plan with no matching question, used when the import can be applied as it stands.
wire::ImportPlan planned(std::string sentence, std::uint64_t rows,
                         std::vector<std::string> unfilled) {
  return wire::ImportPlan{std::move(sentence), rows, std::move(unfilled), std::nullopt};
}

// The file's work lock is held from the lookup until the entry is written, and the
// inner map is taken inside it, as every import command does.
Outcome<wire::ImportPlan> plan_import_file(Host& host, std::string_view id, std::string_view table,
                                           const std::filesystem::path& file) {
  // The file is summarised before any lock is taken, so a slow read does not hold up other work on
  // this database.
  auto read = corv::db::summarise_csv_file(file, display_name(file));
  if (!read) return std::unexpected(std::move(read.error()));
  corv::db::CsvSummary& summary = read->summary;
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
  if (!summary.header.empty()) header = summary.header.record(0);
  // The plan goes straight to the table when the file has no header, when the table reports no
  // columns, or when every header field is an existing column name. A single unknown name sends
  // the whole file to matching. For example, header id,name against columns id,name,geom is
  // direct, but id,Name is not, because names compare exactly.
  const bool direct = summary.header.empty() || names.empty() ||
                      std::all_of(header.begin(), header.end(),
                                  [&](const std::string& field) { return known.contains(field); });
  if (direct) {
    auto plan = corv::db::plan_into_table(connection, table, summary);
    if (!plan) return std::unexpected(corv::db::db_error_text(plan.error()));
    auto imports = host.maps.imports.lock();
    if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
    // The position list is left empty here; plan_import_matched is the one that fills it with the
    // kept columns.
    imports.insert(std::string(id), HeldImport{std::string(table),
                                               std::move(summary.header),
                                               std::nullopt,
                                               {},
                                               std::move(read->file)});
    return planned(std::move(plan->sentence), plan->rows, std::move(plan->unfilled));
  }
  // Suggestions are worked out from the raw header, before its fields are changed for showing on
  // the next line.
  auto suggested = corv::db::match_header_columns(header, names);
  for (auto& name : header) name = corv::db::shown_csv_text(name);
  wire::ColumnMatching question{std::string(table), display_name(file), std::move(header),
                                std::move(names), std::move(suggested)};
  auto unmatched = host.maps.unmatched.lock();
  if (unmatched.poisoned()) return std::unexpected(std::string(kNotOpen));
  // The whole read, both summary and open file, waits here with the stem, so plan_import_held_new
  // can still make a new table from it.
  unmatched.insert(std::string(id),
                   HeldFile{std::string(table), std::move(*read), file_stem(file)});
  // The sentence is empty and the row count is zero, because the answer is only the question, and
  // nothing has been put in imports yet.
  return wire::ImportPlan{"", 0, {}, std::move(question)};
}

Outcome<wire::ImportPlan> plan_import_new_file(Host& host, std::string_view id,
                                               const std::filesystem::path& file) {
  auto read = corv::db::summarise_csv_file(file, display_name(file));
  if (!read) return std::unexpected(std::move(read.error()));
  const std::string stem = file_stem(file);
  const auto work = host.files.hold(id);
  auto db = find_open(host, id);
  if (!db) return std::unexpected(std::move(db.error()));
  auto plan = corv::db::plan_new_table((*db)->connection.get(), stem, read->summary);
  if (!plan) return std::unexpected(corv::db::db_error_text(plan.error()));
  auto imports = host.maps.imports.lock();
  if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
  imports.insert(
      std::string(id),
      HeldImport{
          plan->table, std::move(read->summary.header), plan->create, {}, std::move(read->file)});
  return planned(std::move(plan->sentence), plan->rows, {});
}

}  // namespace

Outcome<std::optional<wire::ImportPlan>> plan_import(Host& host, const Frame& frame,
                                                     TaskTurn& turn) {
  auto args = frame.args(arg::text("id"), arg::text("table"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, table] = *args;
  auto choice = ask_for_file(host, turn, dialog_request(DialogCommand::PlanImport));
  if (!choice) return std::unexpected(std::move(choice.error()));
  // A cancelled dialog gives no plan, and it is not an error.
  if (!*choice) return std::nullopt;
  // The turn is taken only once a file has been chosen; if taking it fails, nothing is read.
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  return plan_import_file(host, id, table, **choice);
}

Outcome<std::optional<wire::ImportPlan>> plan_import_new(Host& host, const Frame& frame,
                                                         TaskTurn& turn) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  auto choice = ask_for_file(host, turn, dialog_request(DialogCommand::PlanImportNew));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  return plan_import_new_file(host, id, **choice);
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
  const corv::db::CsvSummary& summary = held->source.summary;
  if (summary.header.empty()) return std::unexpected(std::string("that file has no header row"));
  // The matching holds one entry per header field, with null for a field left out. A count that
  // differs from the header's width is refused rather than lined up by guesswork.
  if (matched.size() != summary.header.width(0)) {
    return std::unexpected(
        std::string("the matching does not fit the file's columns; read the file again"));
  }
  std::vector<std::pair<std::size_t, std::string_view>> kept;
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (matched[i]) kept.emplace_back(i, *matched[i]);
  }
  if (kept.empty()) {
    return std::unexpected(std::string("every column is left out, so there is nothing to import"));
  }
  // Each kept pair is compared with every earlier one. For example, matched = ["a", null, "a"]
  // keeps (0,a) and (2,a), and is refused.
  for (std::size_t k = 1; k < kept.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (kept[j].second == kept[k].second) {
        return std::unexpected("two of the file's columns go to " + std::string(kept[k].second) +
                               "; a column can take one of them");
      }
    }
  }
  // Every row takes the kept fields at their positions, a short row an empty text for
  // those it lacks, so no row's width stands in the way.
  corv::db::CsvSummary kept_summary;
  std::vector<std::size_t> positions;
  for (const auto& [position, name] : kept) {
    kept_summary.header.add_field(name);
    positions.push_back(position);
  }
  kept_summary.header.end_record();
  // The row count is carried over so that the plan counts the file's rows; kept_summary itself
  // holds only the new header.
  kept_summary.rows = summary.rows;
  if (!db) return std::unexpected(db.error());
  auto plan = corv::db::plan_into_table((*db)->connection.get(), held->table, kept_summary);
  if (!plan) return std::unexpected(corv::db::db_error_text(plan.error()));
  // The table name and the open file are moved out of the waiting entry, which is removed next.
  // The header is the kept names, and the positions name the file fields that feed them, in the
  // same order.
  HeldImport import{std::move(held->table), std::move(kept_summary.header), std::nullopt,
                    std::move(positions), std::move(held->source.file)};
  unmatched.remove(id);
  auto imports = host.maps.imports.lock();
  if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
  imports.insert(id, std::move(import));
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
  // The new table is named from the stem that was saved when the file was parked.
  auto plan = corv::db::plan_new_table((*db)->connection.get(), held->stem, held->source.summary);
  if (!plan) return std::unexpected(corv::db::db_error_text(plan.error()));
  // The source is moved out of the entry that remove hands back, and then the entry is dropped.
  corv::db::CsvFileSummary source = std::move(unmatched.remove(id)->source);
  auto imports = host.maps.imports.lock();
  if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
  imports.insert(
      id,
      HeldImport{
          plan->table, std::move(source.summary.header), plan->create, {}, std::move(source.file)});
  return planned(std::move(plan->sentence), plan->rows, {});
}

Outcome<std::string> apply_import(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"));
  if (!args) return std::unexpected(args.error());
  const auto& [id] = *args;
  // The work lock is held across the pending check, the take from imports and the write, so
  // another command holding this id's work lock cannot get in between them.
  const auto work = host.files.hold(id);
  {
    auto pending = host.maps.pending.lock();
    // A pending map left unusable cannot tell; the import is not held up by it.
    if (!pending.poisoned()) {
      // Only a non-empty change list blocks the import; an id with no entry, or with an empty
      // list, goes ahead.
      if (auto* changes = pending.find(id); changes && !changes->list.empty()) {
        return std::unexpected(std::string(
            "there are changes waiting. Apply or discard them first, and then import."));
      }
    }
  }
  std::optional<HeldImport> held;
  {
    auto imports = host.maps.imports.lock();
    if (imports.poisoned()) return std::unexpected(std::string(kNotOpen));
    // The import leaves the map before the write, so a second apply on the same id finds nothing
    // waiting instead of writing twice.
    held = imports.remove(id);
    if (!held) return std::unexpected(std::string(kNoImportWaiting));
  }
  auto found = find_open(host, id);
  if (!found) return std::unexpected(std::move(found.error()));
  corv::db::OpenDb* db = *found;
  auto written = write_in_place(*db, [&] { return corv::db::apply_csv_file(*db, *held); });
  if (!written) {
    auto imports = host.maps.imports.lock();
    // A failed write puts the import back, so the person can apply it again or discard it; if
    // imports is poisoned, the import is dropped.
    if (!imports.poisoned()) imports.insert(id, std::move(*held));
    return std::unexpected(std::move(written.error()));
  }
  // This is reached only after a successful write.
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
    // Removing an id that has nothing waiting is not an error, so a discard can be sent in either
    // state.
    imports.remove(id);
  }
  // Imports is released before unmatched is taken, so this command never holds both at once.
  auto unmatched = host.maps.unmatched.lock();
  if (unmatched.poisoned()) return std::unexpected(std::string(kNotOpen));
  unmatched.remove(id);
  return Nothing{};
}

Outcome<std::optional<wire::ExportSummary>> export_csv(Host& host, const Frame& frame,
                                                       TaskTurn& turn) {
  auto args =
      frame.args(arg::text("id"), arg::text("sql"), arg::text("suggested"), arg::boolean("wkt"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, sql, suggested, wkt] = *args;
  // The suggested name is passed to the save dialog.
  auto choice = ask_for_file(host, turn, dialog_request(DialogCommand::ExportCsv, suggested));
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!*choice) return std::nullopt;
  if (auto turned = turn.take(); !turned) return std::unexpected(std::move(turned.error()));
  const std::filesystem::path& file = **choice;
  // The file's work lock is held until the file is closed: its own lane waits.
  return with_open_database(
      host, id, [&](corv::db::OpenDb& db) -> Outcome<std::optional<wire::ExportSummary>> {
        // The wkt flag is passed to the exporter as it was asked. The summary gives back its
        // counts of rows, described blobs and WKT geometries.
        auto counts =
            corv::db::export_csv_file(db.connection.get(), sql, file, wkt, held_files(host));
        if (!counts) return std::unexpected(corv::db::db_error_text(counts.error()));
        return wire::ExportSummary{corv::text::shown_name(file.native()), counts->rows,
                                   counts->described_blobs, counts->wkt_geometries};
      });
}

}  // namespace quillet::commands
