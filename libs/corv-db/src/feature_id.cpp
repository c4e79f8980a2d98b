/*
 * Chooses the SQL that numbers a layer's features: rowid unless sqlite_master holds a view of that
 * name, matched case-insensitively, else the view's first INTEGER column, quoted.
 */
#include "feature_id.hpp"

#include <utility>

#include "corv/db/quote.hpp"
#include "corv/db/sql.hpp"

namespace corv::db {

std::expected<FeatureId, DbError> feature_id(sqlite3* db, std::string_view layer) {
  const std::string_view params[] = {layer};
  const auto views = query_integer(
      db, "SELECT count(*) FROM sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE",
      params);
  if (!views) return std::unexpected(views.error());
  if (*views == 0) return FeatureId{"rowid", false};
  // Trimming and upper-casing lets " integer" match, though INT or BIGINT never do; ordering by
  // cid makes front() the first column declared.
  auto names = collect_rows(
      db, "SELECT name FROM pragma_table_info(?1) WHERE upper(trim(type)) = 'INTEGER' ORDER BY cid",
      params, [](sqlite3_stmt* s) { return column_utf8(s, 0); });
  if (!names) return std::unexpected(std::move(names.error()));
  if (names->empty()) {
    return std::unexpected(message_error(
        std::string(layer) +
        " is a view with no INTEGER column to number its features by, so it is not drawn"));
  }
  return FeatureId{quote_identifier(names->front()), true};
}

}  // namespace corv::db
