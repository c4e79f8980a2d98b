#pragma once

#include <expected>
#include <string>

#include "corv/db/change.hpp"
#include "corv/db/records.hpp"
#include "quillet/wire/json_read.hpp"
#include "quillet/wire/json_writer.hpp"

namespace quillet::wire {

// A staged edit on the wire: {"<Variant>":{<fields>}}, the fields keyed by name.
// The writer writes every field in declaration order; the reader takes the
// fields in any order and passes over keys it does not know.

void write_change(JsonWriter& w, const corv::db::Change& change);
// {"column":...,"value":<Literal>}
void write_row_key(JsonWriter& w, const corv::db::RowKey& key);
// {"name":...,"declared_type":...,"not_null":...,"primary_key":...}; a column of a
// new table and a column of an existing one share the form.
void write_column_info(JsonWriter& w, const corv::db::NewColumn& column);
void write_column_info(JsonWriter& w, const corv::db::ColumnInfo& column);

inline void write(JsonWriter& w, const corv::db::Change& change) { write_change(w, change); }
inline void write(JsonWriter& w, const corv::db::RowKey& key) { write_row_key(w, key); }
inline void write(JsonWriter& w, const corv::db::NewColumn& column) {
  write_column_info(w, column);
}

// Reads the argument of a staged edit. Faults are reported in this order: the
// shape of the whole, then the fields' values in ascending byte order of their
// keys, then the first missing field in declaration order.
std::expected<corv::db::Change, std::string> change_from_json(const Json& json);

// Readers of one variant's fields object.
std::expected<corv::db::Update, std::string> read_update(const Json& fields);
std::expected<corv::db::Insert, std::string> read_insert(const Json& fields);
std::expected<corv::db::Delete, std::string> read_delete(const Json& fields);
std::expected<corv::db::AddColumn, std::string> read_add_column(const Json& fields);
std::expected<corv::db::CreateTable, std::string> read_create_table(const Json& fields);

// An object {"column","value"} or an array [column, value].
std::expected<corv::db::RowKey, std::string> read_row_key(const Json& json);
// An object with "name" and "declared_type" required and the two flags false when
// absent, or an array of two to four field values in field order.
std::expected<corv::db::NewColumn, std::string> read_new_column(const Json& json);

}  // namespace quillet::wire
