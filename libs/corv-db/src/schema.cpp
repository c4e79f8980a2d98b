#include "corv/db/schema.hpp"

#include <sys/stat.h>

#include <utility>

#include "corv/db/sql.hpp"

namespace corv::db {
namespace {

// pragma_table_xinfo rather than pragma_table_info, which leaves generated columns
// out: the list must match what SELECT * gives, column for column. Hidden columns of
// virtual tables (hidden = 1) are not part of SELECT *.
constexpr std::string_view kColumns =
    R"(SELECT name, type, "notnull", pk FROM pragma_table_xinfo(?1) WHERE hidden IN (0, 2, 3))";

constexpr std::string_view kObjects =
    "SELECT name, type FROM sqlite_master\n"
    "              WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'\n"
    "              ORDER BY type, name";

constexpr std::string_view kItems =
    "SELECT name, tbl_name, sql FROM sqlite_master\n"
    "              WHERE type = ?1 AND sql IS NOT NULL\n"
    "              ORDER BY tbl_name, name";

std::expected<ColumnInfo, DbError> read_column(sqlite3_stmt* s) {
  auto name = column_text(s, 0);
  if (!name) return std::unexpected(std::move(name.error()));
  auto type = column_optional_text(s, 1);
  if (!type) return std::unexpected(std::move(type.error()));
  auto not_null = column_integer(s, 2);
  if (!not_null) return std::unexpected(std::move(not_null.error()));
  auto pk = column_integer(s, 3);
  if (!pk) return std::unexpected(std::move(pk.error()));
  return ColumnInfo{std::move(*name), type->value_or(std::string()), *not_null != 0, *pk != 0};
}

bool mentions_unique(std::string_view sql) {
  constexpr std::string_view kWord = "UNIQUE";
  if (sql.size() < kWord.size()) return false;
  for (std::size_t i = 0; i + kWord.size() <= sql.size(); ++i) {
    std::size_t k = 0;
    while (k < kWord.size()) {
      char c = sql[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != kWord[k]) break;
      ++k;
    }
    if (k == kWord.size()) return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<ColumnInfo>, DbError> table_columns(sqlite3* db, std::string_view object) {
  const std::string_view params[] = {object};
  return collect_rows(db, kColumns, params, read_column);
}

std::expected<std::vector<DatabaseObject>, DbError> list_schema_objects(sqlite3* db) {
  auto rows = collect_rows(db, kObjects, {}, [](sqlite3_stmt* s) -> std::expected<DatabaseObject, DbError> {
    auto name = column_text(s, 0);
    if (!name) return std::unexpected(std::move(name.error()));
    auto type = column_text(s, 1);
    if (!type) return std::unexpected(std::move(type.error()));
    return DatabaseObject{std::move(*name), *type == "view" ? ObjectKind::View : ObjectKind::Table, {}};
  });
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto& object : *rows) {
    auto columns = table_columns(db, object.name);
    if (!columns) return std::unexpected(std::move(columns.error()));
    object.columns = std::move(*columns);
  }
  return rows;
}

std::expected<std::vector<SchemaItem>, DbError> list_schema_items(sqlite3* db,
                                                                  std::string_view type) {
  const std::string_view params[] = {type};
  return collect_rows(db, kItems, params, [](sqlite3_stmt* s) -> std::expected<SchemaItem, DbError> {
    auto name = column_text(s, 0);
    if (!name) return std::unexpected(std::move(name.error()));
    auto table = column_text(s, 1);
    if (!table) return std::unexpected(std::move(table.error()));
    auto sql = column_text(s, 2);
    if (!sql) return std::unexpected(std::move(sql.error()));
    return SchemaItem{std::move(*name), std::move(*table), mentions_unique(*sql)};
  });
}

std::expected<std::vector<SchemaItem>, DbError> list_indexes(sqlite3* db) {
  return list_schema_items(db, "index");
}

std::expected<std::vector<SchemaItem>, DbError> list_triggers(sqlite3* db) {
  return list_schema_items(db, "trigger");
}

std::string geopackage_version(std::int64_t v) {
  if (v == 0) return "1.0";
  return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
         std::to_string(v % 100);
}

std::expected<FileFactsRead, DbError> read_file_facts(const OpenDb& db) {
  auto user_version = query_integer(db.connection.get(), "PRAGMA user_version");
  if (!user_version) return std::unexpected(std::move(user_version.error()));
  FileFactsRead facts;
  facts.sqlite = sqlite3_libversion();
  if (db.geopackage) facts.geopackage = geopackage_version(*user_version);
  struct stat st {};
  if (::stat(db.path.c_str(), &st) == 0) facts.bytes = static_cast<std::uint64_t>(st.st_size);
  return facts;
}

}  // namespace corv::db
