/*
 * Serialises database results and app answers to JSON, with one write overload per type. Object
 * keys come out in the order the field calls are made, enumerations become fixed names, and
 * optional members are written only when set. The one reader turns JSON into a list of saved
 * queries through the shared record readers.
 */
#include "quillet/wire/records.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "reading.hpp"

namespace quillet::wire {
namespace db = corv::db;
namespace {

// A typical cell written as JSON: {"type":"Integer","value":123456}.
constexpr std::size_t kBytesPerCell = 32;

// Estimates the cell count for reserving space: the number of rows times the width of the first
// row, or zero when there are no rows.
std::size_t cell_count(const std::vector<std::vector<db::Value>>& rows) {
  return rows.empty() ? 0 : rows.size() * rows.front().size();
}

}  // namespace

// Lets a column go through the same overload set as every other record, by way of
// write_column_info.
void write(JsonWriter& w, const db::ColumnInfo& column) { write_column_info(w, column); }

// Any kind other than Table is written as "View".
void write(JsonWriter& w, db::ObjectKind kind) {
  w.string(kind == db::ObjectKind::Table ? "Table" : "View");
}

void write(JsonWriter& w, const db::DatabaseObject& object) {
  w.begin_object();
  field(w, "name", object.name);
  field(w, "kind", object.kind);
  field(w, "columns", object.columns);
  // Written only for an object whose columns could not be read.
  if (object.unreadable) field(w, "unreadable", *object.unreadable);
  w.end_object();
}

void write(JsonWriter& w, const db::ForeignKey& key) {
  w.begin_object();
  field(w, "id", key.id);
  field(w, "from_column", key.from_column);
  field(w, "to_table", key.to_table);
  field(w, "to_column", key.to_column);
  field(w, "composite", key.composite);
  w.end_object();
}

void write(JsonWriter& w, const db::SchemaItem& item) {
  w.begin_object();
  field(w, "name", item.name);
  field(w, "table", item.table);
  field(w, "unique", item.unique);
  w.end_object();
}

// Space is reserved before writing, at 32 bytes per cell, so 100 rows of 5 columns reserve 16000
// bytes.
void write(JsonWriter& w, const db::RowsPage& page) {
  w.reserve(cell_count(page.rows) * kBytesPerCell);
  w.begin_object();
  field(w, "columns", page.columns);
  field(w, "rows", page.rows);
  field(w, "offset", page.offset);
  w.end_object();
}

// elapsed_ms is written directly as an unsigned integer under its key, after the rows and the
// truncated flag.
void write(JsonWriter& w, const db::QueryResult& result) {
  w.reserve(cell_count(result.rows) * kBytesPerCell);
  w.begin_object();
  field(w, "columns", result.columns);
  field(w, "rows", result.rows);
  field(w, "truncated", result.truncated);
  w.key("elapsed_ms");
  w.unsigned_integer(result.elapsed_ms);
  w.end_object();
}

void write(JsonWriter& w, const db::Finding& finding) {
  w.begin_object();
  field(w, "subject", finding.subject);
  field(w, "problem", finding.problem);
  w.end_object();
}

// Any level other than Caution is written as "Refused".
void write(JsonWriter& w, db::CautionLevel level) {
  w.string(level == db::CautionLevel::Caution ? "Caution" : "Refused");
}

void write(JsonWriter& w, const db::StagingCaution& caution) {
  w.begin_object();
  field(w, "level", caution.level);
  field(w, "subject", caution.subject);
  field(w, "because", caution.because);
  w.end_object();
}

// These are the same two keys that read_saved_query reads back.
void write(JsonWriter& w, const db::SavedQuery& query) {
  w.begin_object();
  field(w, "title", query.title);
  field(w, "sql", query.sql);
  w.end_object();
}

void write(JsonWriter& w, const db::Layer& layer) {
  w.begin_object();
  field(w, "table_name", layer.table_name);
  field(w, "data_type", layer.data_type);
  field(w, "identifier", layer.identifier);
  field(w, "description", layer.description);
  field(w, "srs_id", layer.srs_id);
  field(w, "geometry_column", layer.geometry_column);
  field(w, "geometry_type", layer.geometry_type);
  field(w, "srs_organization", layer.srs_organization);
  field(w, "srs_code", layer.srs_code);
  field(w, "srs_name", layer.srs_name);
  w.end_object();
}

// A layer value is a two-element array: the feature id through write_integer, then the cell
// through write_value.
void write(JsonWriter& w, const db::LayerValue& value) {
  w.begin_array();
  write_integer(w, value.fid);
  write_value(w, value.value);
  w.end_array();
}

void write(JsonWriter& w, const ChosenFile& file) {
  w.begin_object();
  field(w, "id", file.id);
  field(w, "name", file.name);
  w.end_object();
}

// recovered is optional and its key is left out when unset; every other key is always written.
void write(JsonWriter& w, const DatabaseInfo& info) {
  w.begin_object();
  field(w, "id", info.id);
  field(w, "name", info.name);
  field(w, "read_only", info.read_only);
  field(w, "geopackage", info.geopackage);
  field(w, "objects", info.objects);
  field(w, "layers", info.layers);
  field(w, "findings", info.findings);
  field(w, "format_tables", info.format_tables);
  field(w, "project_tables", info.project_tables);
  field(w, "project", info.project);
  if (info.recovered) field(w, "recovered", *info.recovered);
  w.end_object();
}

void write(JsonWriter& w, const FileFacts& facts) {
  w.begin_object();
  field(w, "indexes", facts.indexes);
  field(w, "triggers", facts.triggers);
  field(w, "sqlite", facts.sqlite);
  field(w, "geopackage", facts.geopackage);
  field(w, "bytes", facts.bytes);
  w.end_object();
}

void write(JsonWriter& w, const StagingPreview& preview) {
  w.begin_object();
  field(w, "count", preview.count);
  field(w, "preview", preview.preview);
  field(w, "sql", preview.sql);
  field(w, "cautions", preview.cautions);
  field(w, "refused", preview.refused);
  w.end_object();
}

void write(JsonWriter& w, const UnstageResult& result) {
  w.begin_object();
  field(w, "staging", result.staging);
  field(w, "undone", result.undone);
  w.end_object();
}

void write(JsonWriter& w, const ColumnMatching& matching) {
  w.begin_object();
  field(w, "table", matching.table);
  field(w, "file", matching.file);
  field(w, "csv", matching.csv);
  field(w, "columns", matching.columns);
  field(w, "suggested", matching.suggested);
  w.end_object();
}

void write(JsonWriter& w, const ImportPlan& plan) {
  w.begin_object();
  field(w, "sentence", plan.sentence);
  field(w, "rows", plan.rows);
  field(w, "unfilled", plan.unfilled);
  // matching is written only when the optional holds a value.
  if (plan.matching) field(w, "matching", *plan.matching);
  w.end_object();
}

void write(JsonWriter& w, const ExportSummary& summary) {
  w.begin_object();
  field(w, "path", summary.path);
  field(w, "rows", summary.rows);
  field(w, "described_blobs", summary.described_blobs);
  field(w, "wkt_geometries", summary.wkt_geometries);
  w.end_object();
}

void write(JsonWriter& w, const OpenedWorkspace& workspace) {
  w.begin_object();
  field(w, "databases", workspace.databases);
  field(w, "queries", workspace.queries);
  field(w, "problem", workspace.problem);
  field(w, "missing", workspace.missing);
  w.end_object();
}

void write(JsonWriter& w, const SavedWorkspace& workspace) {
  w.begin_object();
  field(w, "path", workspace.path);
  field(w, "databases", workspace.databases);
  field(w, "dropped_paths", workspace.dropped_paths);
  w.end_object();
}

void write(JsonWriter& w, const RecentDatabase& entry) {
  w.begin_object();
  field(w, "key", entry.key);
  field(w, "name", entry.name);
  field(w, "opened", entry.opened);
  field(w, "place", entry.place);
  w.end_object();
}

// Some keys differ from the member names: suite_version is written as suiteVersion, and
// framework_version as desktop.
void write(JsonWriter& w, const AboutInfo& about) {
  w.begin_object();
  field(w, "app", about.app);
  field(w, "version", about.version);
  field(w, "suiteVersion", about.suite_version);
  field(w, "release", about.release);
  field(w, "build", about.build);
  field(w, "commit", about.commit);
  field(w, "commitDate", about.commit_date);
  field(w, "modified", about.modified);
  field(w, "gitState", about.git_state);
  field(w, "built", about.built);
  field(w, "target", about.target);
  field(w, "profile", about.profile);
  field(w, "desktop", about.framework_version);
  w.end_object();
}

void write(JsonWriter& w, const TitlebarAppearance& titlebar) {
  w.begin_object();
  field(w, "platform", titlebar.platform);
  field(w, "style", titlebar.style);
  field(w, "layout", titlebar.layout);
  w.key("icons");
  w.begin_object();
  // icons becomes a nested object with one key per icon name, in the order the icons container
  // yields them.
  for (const auto& [name, url] : titlebar.icons) field(w, name, url);
  w.end_object();
  w.key("cornerRadius");
  // The corner radius is widened to 64 bits so it can use the unsigned integer writer.
  w.unsigned_integer(std::uint64_t{titlebar.corner_radius});
  w.end_object();
}

void write(JsonWriter& w, const AccountResponse& response) {
  w.begin_object();
  w.key("status");
  // The status code is widened the same way and written as a bare number.
  w.unsigned_integer(std::uint64_t{response.status});
  field(w, "body", response.body);
  w.end_object();
}

namespace {

// Reads a saved query from either {"title":..,"sql":..} or [title, sql]. Both fields are required,
// unknown object keys are ignored, and a third array element is refused.
std::expected<db::SavedQuery, std::string> read_saved_query(const Json& json) {
  db::SavedQuery query;
  const std::array readers{
      reading::into("title", query.title, reading::read_text),
      reading::into("sql", query.sql, reading::read_text),
  };
  // Errors keep the shared wording: an object without sql gives "missing field `sql`", and ["t"]
  // gives "invalid length 1, expected struct SavedQuery with 2 elements".
  if (auto read = reading::read_struct(json, "SavedQuery", readers); !read) {
    return std::unexpected(read.error());
  }
  return query;
}

}  // namespace

// Anything but an array fails with "expected a sequence", and the first bad entry fails the whole
// list, so no partial list is returned.
std::expected<std::vector<db::SavedQuery>, std::string> saved_queries_from_json(const Json& json) {
  return reading::read_list(json, read_saved_query);
}

}  // namespace quillet::wire
