#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corv/db/change.hpp"
#include "corv/db/layer_records.hpp"
#include "corv/db/records.hpp"
#include "quillet/wire/change.hpp"
#include "quillet/wire/json_read.hpp"
#include "quillet/wire/json_writer.hpp"
#include "quillet/wire/values.hpp"
#include "quillet/wire/write.hpp"

namespace quillet::wire {

// Records the host composes for its answers. Each is written as one JSON object
// whose keys follow the order of the fields here; every field is always written
// (an empty optional as null), except ImportPlan's `matching`.

// A file entered in the chosen-paths map, named for the page by its id.
struct ChosenFile {
  std::string id;
  std::string name;
  bool operator==(const ChosenFile&) const = default;
};

struct DatabaseInfo {
  std::string id;
  std::string name;
  std::optional<std::string> read_only;  // why, or none when open for editing
  bool geopackage = false;
  std::vector<corv::db::DatabaseObject> objects;
  std::vector<corv::db::Layer> layers;
  std::vector<corv::db::Finding> findings;
  std::vector<std::string> format_tables;
  std::vector<std::string> project_tables;
  bool project = false;
  // The sentence telling that opening undid a write a stopped program left unfinished;
  // written only when it happened.
  std::optional<std::string> recovered;
  bool operator==(const DatabaseInfo&) const = default;
};

struct FileFacts {
  std::vector<corv::db::SchemaItem> indexes;
  std::vector<corv::db::SchemaItem> triggers;
  std::string sqlite;
  std::optional<std::string> geopackage;  // its version, none for a plain database
  std::uint64_t bytes = 0;
  bool operator==(const FileFacts&) const = default;
};

struct StagingPreview {
  std::uint64_t count = 0;
  std::vector<std::string> preview;
  std::vector<std::string> sql;
  std::vector<corv::db::StagingCaution> cautions;
  bool refused = false;
  bool operator==(const StagingPreview&) const = default;
};

struct UnstageResult {
  StagingPreview staging;
  std::optional<corv::db::Change> undone;
  bool operator==(const UnstageResult&) const = default;
};

// The question an import asks when the file names columns the table lacks.
struct ColumnMatching {
  std::string table;
  std::string file;
  std::vector<std::string> csv;
  std::vector<std::string> columns;
  std::vector<std::optional<std::string>> suggested;  // one per csv column
  bool operator==(const ColumnMatching&) const = default;
};

struct ImportPlan {
  std::string sentence;
  std::uint64_t rows = 0;
  std::vector<std::string> unfilled;
  // The one field left out of the JSON when absent, so the page can tell a
  // question from a plan by the key alone.
  std::optional<ColumnMatching> matching;
  bool operator==(const ImportPlan&) const = default;
};

struct ExportSummary {
  std::string path;
  std::uint64_t rows = 0;
  std::uint64_t described_blobs = 0;
  std::uint64_t wkt_geometries = 0;
  bool operator==(const ExportSummary&) const = default;
};

struct OpenedWorkspace {
  std::vector<ChosenFile> databases;
  std::vector<corv::db::SavedQuery> queries;
  std::optional<std::string> problem;
  std::uint64_t missing = 0;
  bool operator==(const OpenedWorkspace&) const = default;
};

struct SavedWorkspace {
  std::string path;
  std::uint64_t databases = 0;
  std::uint64_t dropped_paths = 0;
  bool operator==(const SavedWorkspace&) const = default;
};

struct RecentDatabase {
  std::string key;
  std::string name;
  std::string opened;
  std::string place;
  bool operator==(const RecentDatabase&) const = default;
};

// The build's facts. Keys are camel case on the wire; the last is named after the
// desktop framework ("desktop") and holds its version.
struct AboutInfo {
  std::string app;
  std::string version;
  std::string suite_version;
  std::string release;
  std::string build;
  std::string commit;
  std::string commit_date;
  bool modified = false;
  std::string git_state;
  std::string built;
  std::string target;
  std::string profile;
  std::string framework_version;
  bool operator==(const AboutInfo&) const = default;
};

struct TitlebarAppearance {
  std::string platform;
  std::string style;
  std::string layout;
  std::map<std::string, std::string> icons;  // ordered: written in key order
  std::uint8_t corner_radius = 0;
  bool operator==(const TitlebarAppearance&) const = default;
};

struct AccountResponse {
  std::uint16_t status = 0;  // 0 when no request was sent
  Json body;                 // null when absent or not JSON
  bool operator==(const AccountResponse&) const = default;
};

// Records of the database layer.
void write(JsonWriter& w, const corv::db::ColumnInfo& column);
void write(JsonWriter& w, corv::db::ObjectKind kind);
void write(JsonWriter& w, const corv::db::DatabaseObject& object);
void write(JsonWriter& w, const corv::db::ForeignKey& key);
void write(JsonWriter& w, const corv::db::SchemaItem& item);
void write(JsonWriter& w, const corv::db::RowsPage& page);
void write(JsonWriter& w, const corv::db::QueryResult& result);
void write(JsonWriter& w, const corv::db::Finding& finding);
void write(JsonWriter& w, corv::db::CautionLevel level);
void write(JsonWriter& w, const corv::db::StagingCaution& caution);
void write(JsonWriter& w, const corv::db::SavedQuery& query);
void write(JsonWriter& w, const corv::db::Layer& layer);
void write(JsonWriter& w, corv::db::ShapeKind kind);
void write(JsonWriter& w, const corv::db::Shape& shape);
void write(JsonWriter& w, const corv::db::Feature& feature);  // [fid, [shapes]]
void write(JsonWriter& w, const corv::db::LayerGeometry& geometry);
void write(JsonWriter& w, const corv::db::LayerValue& value);  // [fid, value]

// Records of the host.
void write(JsonWriter& w, const ChosenFile& file);
void write(JsonWriter& w, const DatabaseInfo& info);
void write(JsonWriter& w, const FileFacts& facts);
void write(JsonWriter& w, const StagingPreview& preview);
void write(JsonWriter& w, const UnstageResult& result);
void write(JsonWriter& w, const ColumnMatching& matching);
void write(JsonWriter& w, const ImportPlan& plan);
void write(JsonWriter& w, const ExportSummary& summary);
void write(JsonWriter& w, const OpenedWorkspace& workspace);
void write(JsonWriter& w, const SavedWorkspace& workspace);
void write(JsonWriter& w, const RecentDatabase& entry);
void write(JsonWriter& w, const AboutInfo& about);
void write(JsonWriter& w, const TitlebarAppearance& titlebar);
void write(JsonWriter& w, const AccountResponse& response);

// The argument `queries` of save_workspace: an array whose elements are
// {"title","sql"} objects or [title, sql] arrays. The first bad element fails it all.
std::expected<std::vector<corv::db::SavedQuery>, std::string> saved_queries_from_json(
    const Json& json);

}  // namespace quillet::wire
