#include "corv/db/schema.hpp"

#include <utility>

#include "corv/db/sql.hpp"

namespace corv::db {
namespace {

// pragma_table_xinfo rather than pragma_table_info, which leaves generated columns
// out: the list must match what SELECT * gives, column for column. Hidden columns of
// virtual tables (hidden = 1) are not part of SELECT *.
constexpr std::string_view kColumns =
    R"(SELECT name, type, "notnull", pk FROM pragma_table_xinfo(?1) WHERE hidden IN (0, 2, 3))";

// Every table and view with its columns in one statement: tables before views, each
// by name in byte order, SQLite's own tables left out (LIKE ignores ASCII case), then
// the columns in the table's order; an object without columns gives one row of NULLs.
constexpr std::string_view kObjectsWithColumns =
    "SELECT m.name, m.type, c.name, c.type, c.\"notnull\", c.pk FROM sqlite_master AS m\n"
    "  LEFT JOIN pragma_table_xinfo(m.name) AS c ON c.hidden IN (0, 2, 3)\n"
    "  WHERE m.type IN ('table','view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'\n"
    "  ORDER BY m.type, m.name, c.cid";

constexpr std::string_view kObjects =
    "SELECT name, type FROM sqlite_master\n"
    "              WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'\n"
    "              ORDER BY type, name";

constexpr std::string_view kItems =
    "SELECT name, tbl_name, sql FROM sqlite_master\n"
    "              WHERE type = ?1 AND sql IS NOT NULL\n"
    "              ORDER BY tbl_name, name";

// A column from name, type, notnull and pk, read from result column `first` on.
std::expected<ColumnInfo, DbError> read_column_at(sqlite3_stmt* s, int first) {
  auto name = column_text(s, first);
  if (!name) return std::unexpected(std::move(name.error()));
  auto type = column_optional_text(s, first + 1);
  if (!type) return std::unexpected(std::move(type.error()));
  auto not_null = column_integer(s, first + 2);
  if (!not_null) return std::unexpected(std::move(not_null.error()));
  auto pk = column_integer(s, first + 3);
  if (!pk) return std::unexpected(std::move(pk.error()));
  return ColumnInfo{std::move(*name), type->value_or(std::string()), *not_null != 0, *pk != 0};
}

std::expected<ColumnInfo, DbError> read_column(sqlite3_stmt* s) { return read_column_at(s, 0); }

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

ObjectKind kind_of(std::string_view type) {
  return type == "view" ? ObjectKind::View : ObjectKind::Table;
}

std::expected<std::vector<DatabaseObject>, DbError> objects_with_columns(sqlite3* db) {
  auto statement = prepare(db, kObjectsWithColumns);
  if (!statement) return std::unexpected(std::move(statement.error()));
  sqlite3_stmt* s = statement->get();
  std::vector<DatabaseObject> objects;
  for (;;) {
    auto more = step(s);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return objects;
    auto name = column_text(s, 0);
    if (!name) return std::unexpected(std::move(name.error()));
    auto type = column_text(s, 1);
    if (!type) return std::unexpected(std::move(type.error()));
    const ObjectKind kind = kind_of(*type);
    if (objects.empty() || objects.back().name != *name || objects.back().kind != kind) {
      objects.push_back(DatabaseObject{std::move(*name), kind, {}, std::nullopt});
    }
    if (sqlite3_column_type(s, 2) == SQLITE_NULL) continue;  // no columns to list
    auto column = read_column_at(s, 2);
    if (!column) return std::unexpected(std::move(column.error()));
    objects.back().columns.push_back(std::move(*column));
  }
}

std::expected<std::vector<DatabaseObject>, DbError> objects_one_by_one(sqlite3* db) {
  auto listed =
      collect_rows(db, kObjects, {}, [](sqlite3_stmt* s) -> std::expected<DatabaseObject, DbError> {
        auto name = column_text(s, 0);
        if (!name) return std::unexpected(std::move(name.error()));
        auto type = column_text(s, 1);
        if (!type) return std::unexpected(std::move(type.error()));
        return DatabaseObject{std::move(*name), kind_of(*type), {}, std::nullopt};
      });
  if (!listed) return std::unexpected(std::move(listed.error()));
  for (DatabaseObject& object : *listed) {
    auto columns = table_columns(db, object.name);
    if (columns) {
      object.columns = std::move(*columns);
    } else if (fails_one_object(columns.error())) {
      object.unreadable = db_error_text(columns.error());
    } else {
      return std::unexpected(std::move(columns.error()));
    }
  }
  return listed;
}

}  // namespace

std::expected<std::vector<ColumnInfo>, DbError> table_columns(sqlite3* db,
                                                              std::string_view object) {
  const std::string_view params[] = {object};
  return collect_rows(db, kColumns, params, read_column);
}

std::expected<std::vector<DatabaseObject>, DbError> list_schema_objects(sqlite3* db) {
  // One pass over the catalogue and every object's columns: a column query per object
  // costs a statement each, which on a file of thousands of tables is most of the open.
  // One object whose columns cannot be read fails that pass, so then each object is
  // read on its own and the failing ones are listed as unreadable.
  auto together = objects_with_columns(db);
  if (together || !fails_one_object(together.error())) return together;
  return objects_one_by_one(db);
}

std::expected<std::vector<SchemaItem>, DbError> list_schema_items(sqlite3* db,
                                                                  std::string_view type) {
  const std::string_view params[] = {type};
  return collect_rows(
      db, kItems, params, [](sqlite3_stmt* s) -> std::expected<SchemaItem, DbError> {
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

std::string geopackage_version(std::int64_t user_version) {
  const std::int64_t v = user_version;
  if (v == 0) return "1.0";
  return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
         std::to_string(v % 100);
}

namespace {

// The size of the file the connection has open, read through SQLite's own descriptor:
// its name may lead elsewhere by now, or nowhere, while the connection still reads it.
std::uint64_t open_file_size(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, static_cast<void*>(&file)) !=
          SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return 0;
  }
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < 0) return 0;
  return static_cast<std::uint64_t>(size);
}

}  // namespace

std::expected<FileFactsRead, DbError> read_file_facts(const OpenDb& db) {
  auto user_version = query_integer(db.connection.get(), "PRAGMA user_version");
  if (!user_version) return std::unexpected(std::move(user_version.error()));
  FileFactsRead facts;
  facts.sqlite = sqlite3_libversion();
  if (db.geopackage) facts.geopackage = geopackage_version(*user_version);
  facts.bytes = open_file_size(db.connection.get());
  return facts;
}

}  // namespace corv::db
