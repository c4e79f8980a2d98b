/*
 * Turns a staged change into SQL with ? placeholders plus the values to bind, and turns such a
 * statement back into readable SQL with the values written in. change_statement picks the form by
 * the change's kind. Update, Insert and Delete bind their values. AddColumn and CreateTable bind
 * nothing and write everything into the text, taking types only from canonical_type.
 * statement_preview walks the SQL once and fills each ? outside a quoted name or literal with the
 * next parameter, in order.
 */
#include "corv/db/staging_sql.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "corv/db/quote.hpp"
#include "corv/db/staging_text.hpp"
#include "corv/text/utf8.hpp"
#include "overload.hpp"

namespace corv::db {
namespace {

// The names of new tables and columns are trimmed before quoting; the names in an Update, Insert,
// Delete or AddColumn are quoted as given.
std::string trimmed_quoted(std::string_view name) {
  return quote_identifier(corv::text::trim(name));
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += items[i];
  }
  return text;
}

StagedStatement add_column_statement(const AddColumn& a) {
  std::string sql =
      "ALTER TABLE " + quote_identifier(a.table) + " ADD COLUMN " + quote_identifier(a.column);
  // Any other declared type is left out rather than written into SQL text.
  if (const auto type = canonical_type(a.declared_type)) {
    sql += ' ';
    sql += *type;
  }
  // A default is written as literal text, because these statements carry no parameters.
  if (a.default_value) sql += " DEFAULT " + literal_sql(*a.default_value);
  if (a.not_null) sql += " NOT NULL";
  return {std::move(sql), {}};
}

StagedStatement create_table_statement(const CreateTable& c) {
  // The number of key columns picks the form: one key column gets an inline PRIMARY KEY, and two
  // or more get a table constraint.
  const auto keys = static_cast<std::size_t>(
      std::ranges::count_if(c.columns, [](const NewColumn& column) { return column.primary_key; }));
  std::vector<std::string> items = column_definitions(c.columns, keys);
  // For columns a (key), b (key) and c, the items become "a" …, "b" …, "c" …, PRIMARY KEY ("a",
  // "b").
  if (keys >= 2) {
    std::vector<std::string> names;
    for (const auto& column : c.columns) {
      if (column.primary_key) names.push_back(trimmed_quoted(column.name));
    }
    items.push_back("PRIMARY KEY (" + joined(names) + ")");
  }
  return {"CREATE TABLE " + trimmed_quoted(c.table) + " (" + joined(items) + ")", {}};
}

}  // namespace

StagedStatement change_statement(const Change& change, const std::optional<Literal>& key_now) {
  // When key_now is given, it replaces the key recorded in an Update or Delete; Insert and the
  // schema changes ignore it.
  const auto key = [&key_now](const RowKey& own) { return key_now ? *key_now : own.value; };
  return std::visit(Overload{
                        [&](const Update& u) {
                          return StagedStatement{"UPDATE " + quote_identifier(u.table) + " SET " +
                                                     quote_identifier(u.column) + " = ? WHERE " +
                                                     quote_identifier(u.key.column) + " = ?",
                                                 {u.value, key(u.key)}};
                        },
                        [](const Insert& i) {
                          std::vector<std::string> names;
                          names.reserve(i.columns.size());
                          for (const auto& column : i.columns)
                            names.push_back(quote_identifier(column));
                          std::string marks;
                          // One placeholder per value, so an Insert with no values gets "VALUES
                          // ()".
                          for (std::size_t k = 0; k < i.values.size(); ++k)
                            marks += k == 0 ? "?" : ", ?";
                          // Columns and values may differ in number; SQLite refuses that on apply.
                          return StagedStatement{"INSERT INTO " + quote_identifier(i.table) + " (" +
                                                     joined(names) + ") VALUES (" + marks + ")",
                                                 i.values};
                        },
                        [&](const Delete& d) {
                          return StagedStatement{"DELETE FROM " + quote_identifier(d.table) +
                                                     " WHERE " + quote_identifier(d.key.column) +
                                                     " = ?",
                                                 {key(d.key)}};
                        },
                        [](const AddColumn& a) { return add_column_statement(a); },
                        [](const CreateTable& c) { return create_table_statement(c); },
                    },
                    change);
}

std::vector<std::string> column_definitions(std::span<const NewColumn> columns,
                                            std::size_t key_columns) {
  std::vector<std::string> definitions;
  definitions.reserve(columns.size());
  for (const auto& column : columns) {
    std::string definition = trimmed_quoted(column.name);
    if (const auto type = canonical_type(column.declared_type)) {
      definition += ' ';
      definition += *type;
    }
    // A sole key column gets only PRIMARY KEY, and NOT NULL is not written even if set. In a
    // composite key, each key column falls through to the NOT NULL test like any other.
    if (column.primary_key && key_columns == 1) {
      definition += " PRIMARY KEY";
    } else if (column.not_null) {
      definition += " NOT NULL";
    }
    definitions.push_back(std::move(definition));
  }
  return definitions;
}

std::string statement_preview(const StagedStatement& statement) {
  std::string preview;
  preview.reserve(statement.sql.size());
  std::size_t next = 0;
  // A ? inside quotes is left alone. In UPDATE "a?b" SET "c" = ?, only the second ? takes the
  // first parameter.
  char quote = 0;  // the quote character of the name or literal being passed over
  for (char c : statement.sql) {
    if (quote != 0) {
      // A doubled quote closes and reopens at once, which leaves the state the same.
      if (c == quote) quote = 0;
      preview += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      preview += c;
    } else if (c == '?' && next < statement.params.size()) {
      preview += literal_sql(statement.params[next++]);
    } else {
      preview += c;
    }
  }
  return preview;
}

}  // namespace corv::db
