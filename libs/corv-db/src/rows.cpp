#include "corv/db/rows.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "corv/db/geometry.hpp"
#include "corv/db/quote.hpp"
#include "corv/db/schema.hpp"
#include "corv/db/sql.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

// Names are compared byte for byte, so a name that differs only in letter case is not found.
bool has_column(const std::vector<ColumnInfo>& columns, std::string_view name) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const ColumnInfo& c) { return c.name == name; });
}

// Collects every row, one cell per listed column, before the statement goes.
std::expected<RowsPage, DbError> collect_page(sqlite3_stmt* statement,
                                              std::vector<ColumnInfo> columns, std::int64_t offset,
                                              std::int64_t expected_rows) {
  // Only the first width result columns are read; any extra ones are ignored.
  const auto width = columns.size();
  if (static_cast<std::size_t>(sqlite3_column_count(statement)) < width) {
    return std::unexpected(access_error("the rows have fewer columns than the object lists"));
  }
  RowsPage page{std::move(columns), {}, offset};
  // The reservation is capped so a huge limit allocates nothing up front: a limit of 50000
  // reserves 1000 rows, and a negative limit (no limit, for SQLite) reserves 0.
  page.rows.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(expected_rows, 0, 1000)));
  for (;;) {
    auto more = step(statement);
    if (!more) return std::unexpected(std::move(more.error()));
    // False means SQLITE_DONE, so the page is complete; a step error discards the rows read so
    // far.
    if (!*more) return page;
    std::vector<Value> row;
    row.reserve(width);
    for (std::size_t i = 0; i < width; ++i) {
      row.push_back(value_from_sql(statement, static_cast<int>(i)));
    }
    page.rows.push_back(std::move(row));
  }
}

struct KeyRow {
  std::int64_t id = 0;
  std::string table;
  std::string from;
  std::optional<std::string> to;
};

std::expected<KeyRow, DbError> read_key_row(sqlite3_stmt* s) {
  auto id = column_integer(s, 0);
  if (!id) return std::unexpected(std::move(id.error()));
  // seq is only checked to be an integer, then dropped.
  if (auto seq = column_integer(s, 1); !seq) return std::unexpected(std::move(seq.error()));
  auto table = column_text(s, 2);
  if (!table) return std::unexpected(std::move(table.error()));
  auto from = column_text(s, 3);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = column_optional_text(s, 4);
  if (!to) return std::unexpected(std::move(to.error()));
  return KeyRow{*id, std::move(*table), std::move(*from), std::move(*to)};
}

}  // namespace

// Integers and reals are kept as they are and text is made valid UTF-8, but a blob becomes only
// its size and a geometry summary, not a copy of its bytes.
Value value_from_sql(sqlite3_stmt* statement, int column) {
  // One call into the statement, then reads of the value itself: the statement's
  // accessors each take the connection's mutex, the value's do not. The value is only
  // read here, before the next step, by the one thread using the connection.
  sqlite3_value* value = sqlite3_column_value(statement, column);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return sqlite3_value_int64(value);
    case SQLITE_FLOAT: return sqlite3_value_double(value);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      // A null text pointer is read as the empty string, whatever size is reported.
      return corv::text::lossy_utf8(std::string_view(text ? text : "", text ? size : 0));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      // A null data pointer gives an empty byte span, while the summary still records the reported
      // size.
      const Bytes bytes = data ? Bytes(data, size) : Bytes();
      return BlobSummary{size, geometry_summary(bytes)};
    }
    // Reached for SQLITE_NULL.
    default: return Null{};
  }
}

// With order {column n, ascending} this gives SELECT * FROM quoted-t ORDER BY quoted-n NULLS LAST
// LIMIT ?1 OFFSET ?2.
std::string page_statement(std::string_view object, const std::optional<RowOrder>& order) {
  std::string sql = "SELECT * FROM " + quote_identifier(object);
  if (order) {
    // NULLs last in both directions, in a form an index on the column can serve: SQLite
    // puts NULLs first ascending, so ascending asks for them last, and descending has
    // them last already. Sorting on "c IS NULL" first would make every page sort the
    // whole table. Among equal values SQLite's order stands.
    sql += " ORDER BY " + quote_identifier(order->column) +
           (order->descending ? " DESC" : " NULLS LAST");
  }
  // Limit and offset are parameters, so every page of one object and order uses the same SQL text.
  sql += " LIMIT ?1 OFFSET ?2";
  return sql;
}

std::expected<RowsPage, DbError> read_page(sqlite3* db, std::string_view object,
                                           const std::optional<RowOrder>& order, std::int64_t limit,
                                           std::int64_t offset) {
  auto columns = table_columns(db, object);
  if (!columns) return std::unexpected(std::move(columns.error()));
  if (columns->empty()) return std::unexpected(access_error("Query returned no rows"));
  // The order column is checked against the column list before any SQL is built from it.
  if (order && !has_column(*columns, order->column)) {
    return std::unexpected(message_error(std::string(object) + " has no column " + order->column));
  }
  auto statement = prepare(db, page_statement(object, order));
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto b = bind_integer(statement->get(), 1, limit); !b) return std::unexpected(b.error());
  if (auto b = bind_integer(statement->get(), 2, offset); !b) return std::unexpected(b.error());
  // The limit doubles as the row-count hint for the reservation; the offset is stored in the page.
  return collect_page(statement->get(), std::move(*columns), offset, limit);
}

// Returns up to limit rows whose column equals value, as a page at offset 0.
std::expected<RowsPage, DbError> rows_by_key(sqlite3* db, std::string_view table,
                                             std::string_view column, const Literal& value,
                                             std::int64_t limit) {
  auto columns = table_columns(db, table);
  if (!columns) return std::unexpected(std::move(columns.error()));
  if (columns->empty())
    return std::unexpected(message_error(std::string(table) + " has no columns"));
  if (!has_column(*columns, column)) {
    return std::unexpected(
        message_error(std::string(table) + " has no column called " + std::string(column)));
  }
  const std::string sql = "SELECT * FROM " + quote_identifier(table) + " WHERE " +
                          quote_identifier(column) + " = ?1 LIMIT ?2";
  auto statement = prepare(db, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // A Null value binds NULL, and column = NULL is never true in SQL, so it yields an empty page.
  if (auto b = bind_literal(statement->get(), 1, value); !b) return std::unexpected(b.error());
  if (auto b = bind_integer(statement->get(), 2, limit); !b) return std::unexpected(b.error());
  return collect_page(statement->get(), std::move(*columns), 0, limit);
}

std::expected<std::int64_t, DbError> row_count(sqlite3* db, std::string_view object) {
  // There is no check that the object exists first; an unknown name fails when the statement is
  // prepared.
  return query_integer(db, "SELECT count(*) FROM " + quote_identifier(object));
}

std::expected<std::vector<ForeignKey>, DbError> table_foreign_keys(sqlite3* db,
                                                                   std::string_view table) {
  const std::string_view params[] = {table};
  auto rows =
      collect_rows(db, R"(SELECT id, seq, "table", "from", "to" FROM pragma_foreign_key_list(?1))",
                   params, read_key_row);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<ForeignKey> keys;
  for (auto& row : *rows) {
    auto existing =
        std::find_if(keys.begin(), keys.end(), [&](const ForeignKey& k) { return k.id == row.id; });
    if (existing != keys.end()) {
      existing->composite = true;
      continue;
    }
    std::string to_column;
    if (row.to) {
      to_column = std::move(*row.to);
    } else {
      // The key names only the parent table: it refers to the parent's primary key.
      auto parent = table_columns(db, row.table);
      // A failure to read the parent aborts the whole list, not just this key.
      if (!parent) return std::unexpected(std::move(parent.error()));
      auto pk = std::find_if(parent->begin(), parent->end(),
                             [](const ColumnInfo& c) { return c.primary_key; });
      if (pk == parent->end()) continue;  // nothing to refer to: no entry
      to_column = pk->name;
    }
    keys.push_back(
        ForeignKey{row.id, std::move(row.from), std::move(row.table), std::move(to_column), false});
  }
  return keys;
}

}  // namespace corv::db
