/*
 * Converts staged edits, and the row keys and column descriptions inside them, between the
 * corv::db records and JSON. Writing goes through write_change, which takes the variant's name
 * from kChangeNames by its alternative index and then lets std::visit pick the matching
 * write_fields overload. Reading runs the other way: change_from_json finds the single name, turns
 * it into an index, and read_variant_at calls that variant's reader. Each reader binds its
 * record's members to field readers with into and hands them to the reading helpers, which fill
 * the record in place. Both directions index kChangeNames, so it must stay in the order of
 * Change's alternatives.
 */
#include "quillet/wire/change.hpp"

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "quillet/wire/values.hpp"
#include "quillet/wire/write.hpp"
#include "reading.hpp"

namespace quillet::wire {
namespace {

using corv::db::AddColumn;
using corv::db::Change;
using corv::db::CreateTable;
using corv::db::Delete;
using corv::db::Insert;
using corv::db::Literal;
using corv::db::NewColumn;
using corv::db::RowKey;
using corv::db::Update;
using reading::Field;
using reading::into;

// In the order of Change's alternatives.
constexpr std::array<std::string_view, 5> kChangeNames = {"Update", "Insert", "Delete", "AddColumn",
                                                          "CreateTable"};

// These wrappers turn the two-argument read_list into one-argument readers that into can take like
// any field reader.
std::expected<std::vector<std::string>, std::string> read_text_list(const Json& json) {
  return reading::read_list(json, reading::read_text);
}

std::expected<std::vector<Literal>, std::string> read_literal_list(const Json& json) {
  return reading::read_list(json, read_literal);
}

std::expected<std::vector<NewColumn>, std::string> read_new_column_list(const Json& json) {
  return reading::read_list(json, read_new_column);
}

// `null` means no default; every other kind must be a Literal.
std::expected<std::optional<Literal>, std::string> read_default(const Json& json) {
  // Null is caught before read_literal, so it means no default instead of failing as a malformed
  // literal.
  if (json.is_null()) return std::nullopt;
  auto literal = read_literal(json);
  if (!literal) return std::unexpected(std::move(literal).error());
  return std::move(*literal);
}

// A variant's fields are always an object; the array form is only for records
// inside it.
reading::Status read_variant_fields(const Json& fields, std::span<const Field> readers) {
  // Any non-object is refused here with "struct variant", before read_fields sees it. RowKey and
  // NewColumn go through read_struct instead, which also accepts the array form.
  if (!fields.is_object()) return std::unexpected(invalid_type(fields, "struct variant"));
  return reading::read_fields(fields, readers);
}

// Reads the fields with the variant's reader and wraps the record as a Change.
template <class Reader>
std::expected<Change, std::string> read_variant(const Json& fields, Reader reader) {
  // A fault from the variant's reader is passed up unchanged, so the page sees the field reader's
  // own wording.
  auto record = reader(fields);
  if (!record) return std::unexpected(std::move(record).error());
  using Record = typename decltype(record)::value_type;
  // Record is deduced from the reader's return type, so the alternative built always matches the
  // reader the switch chose.
  return Change(std::in_place_type<Record>, std::move(*record));
}

std::expected<Change, std::string> read_variant_at(std::size_t index, const Json& fields) {
  switch (index) {
    case 0: return read_variant(fields, read_update);
    case 1: return read_variant(fields, read_insert);
    case 2: return read_variant(fields, read_delete);
    case 3: return read_variant(fields, read_add_column);
    case 4: return read_variant(fields, read_create_table);
    // variant_index only yields positions in kChangeNames (0 to 4), so each of them needs a case
    // here; a name added without one would reach unreachable.
    default: std::unreachable();  // index comes from kChangeNames
  }
}

// NewColumn and ColumnInfo share these four member names, so one template gives both the same
// text, as the header promises.
template <class Column>
void write_column(JsonWriter& w, const Column& column) {
  w.begin_object();
  field(w, "name", column.name);
  field(w, "declared_type", column.declared_type);
  field(w, "not_null", column.not_null);
  field(w, "primary_key", column.primary_key);
  w.end_object();
}

// Only the inner members are written here; write_change opens and closes both surrounding objects.
// The order of the field calls is the key order on the wire.
void write_fields(JsonWriter& w, const Update& u) {
  field(w, "table", u.table);
  field(w, "key", u.key);
  field(w, "column", u.column);
  field(w, "value", u.value);
}

void write_fields(JsonWriter& w, const Insert& i) {
  field(w, "table", i.table);
  field(w, "columns", i.columns);
  field(w, "values", i.values);
}

void write_fields(JsonWriter& w, const Delete& d) {
  field(w, "table", d.table);
  field(w, "key", d.key);
}

void write_fields(JsonWriter& w, const AddColumn& a) {
  field(w, "table", a.table);
  field(w, "column", a.column);
  field(w, "declared_type", a.declared_type);
  field(w, "not_null", a.not_null);
  // An empty default goes out as null through the optional overload, and read_default maps null
  // back to none, so the edit round-trips.
  field(w, "default", a.default_value);
}

void write_fields(JsonWriter& w, const CreateTable& c) {
  field(w, "table", c.table);
  field(w, "columns", c.columns);
}

}  // namespace

void write_change(JsonWriter& w, const Change& change) {
  w.begin_object();
  // For example, a Delete is alternative 2, so the text starts {"Delete":{ followed by its table
  // and key.
  w.key(kChangeNames[change.index()]);
  w.begin_object();
  std::visit([&w](const auto& variant) { write_fields(w, variant); }, change);
  w.end_object();
  w.end_object();
}

void write_row_key(JsonWriter& w, const RowKey& key) {
  w.begin_object();
  field(w, "column", key.column);
  field(w, "value", key.value);
  w.end_object();
}

void write_column_info(JsonWriter& w, const NewColumn& column) { write_column(w, column); }

void write_column_info(JsonWriter& w, const corv::db::ColumnInfo& column) {
  write_column(w, column);
}

std::expected<Change, std::string> change_from_json(const Json& json) {
  std::string_view name;
  const Json* fields = nullptr;  // none for a bare name
  if (json.is_object()) {
    // {"Update":{...},"Insert":{...}} fails here before either name is looked at; {} fails the
    // same way.
    if (json.size() != 1) return std::unexpected(std::string(reading::kSingleKeyMap));
    name = json.begin().key();
    fields = &json.begin().value();
  } else if (json.is_string()) {
    name = json.get_ref<const std::string&>();
  } else {
    return std::unexpected(invalid_type(json, "string or map"));
  }

  // The name is checked before the missing fields. A bare unknown name therefore reports the name
  // fault, while a bare known name such as "Delete" is refused just below, since every variant
  // carries fields.
  const auto index = reading::variant_index(name, kChangeNames);
  if (!index) return std::unexpected(index.error());
  if (fields == nullptr) {
    return std::unexpected(std::string("invalid type: unit variant, expected struct variant"));
  }
  return read_variant_at(*index, *fields);
}

std::expected<Update, std::string> read_update(const Json& fields) {
  Update u;
  // The readers hold references into u and fill it as they run, so u is returned only once every
  // field has been read. The array keeps declaration order, which is the order the first missing
  // field is reported in.
  const std::array readers{
      into("table", u.table, reading::read_text),
      into("key", u.key, read_row_key),
      into("column", u.column, reading::read_text),
      into("value", u.value, read_literal),
  };
  if (auto read = read_variant_fields(fields, readers); !read) return std::unexpected(read.error());
  return u;
}

std::expected<Insert, std::string> read_insert(const Json& fields) {
  Insert i;
  const std::array readers{
      into("table", i.table, reading::read_text),
      into("columns", i.columns, read_text_list),
      into("values", i.values, read_literal_list),
  };
  if (auto read = read_variant_fields(fields, readers); !read) return std::unexpected(read.error());
  return i;
}

std::expected<Delete, std::string> read_delete(const Json& fields) {
  Delete d;
  const std::array readers{
      into("table", d.table, reading::read_text),
      into("key", d.key, read_row_key),
  };
  if (auto read = read_variant_fields(fields, readers); !read) return std::unexpected(read.error());
  return d;
}

std::expected<AddColumn, std::string> read_add_column(const Json& fields) {
  AddColumn a;
  const std::array readers{
      into("table", a.table, reading::read_text),
      into("column", a.column, reading::read_text),
      into("declared_type", a.declared_type, reading::read_text),
      into("not_null", a.not_null, reading::read_boolean),
      into("default", a.default_value, read_default, /*required=*/false),
  };
  if (auto read = read_variant_fields(fields, readers); !read) return std::unexpected(read.error());
  return a;
}

std::expected<CreateTable, std::string> read_create_table(const Json& fields) {
  CreateTable c;
  const std::array readers{
      into("table", c.table, reading::read_text),
      into("columns", c.columns, read_new_column_list),
  };
  if (auto read = read_variant_fields(fields, readers); !read) return std::unexpected(read.error());
  return c;
}

std::expected<RowKey, std::string> read_row_key(const Json& json) {
  RowKey key;
  const std::array readers{
      into("column", key.column, reading::read_text),
      into("value", key.value, read_literal),
  };
  // Unlike the variant fields, a row key may also come as an array [column, value], so read_struct
  // is used here rather than read_variant_fields.
  if (auto read = reading::read_struct(json, "RowKey", readers); !read) {
    return std::unexpected(read.error());
  }
  return key;
}

// The two flags may be left out: a column is nullable and outside the key unless said.
std::expected<NewColumn, std::string> read_new_column(const Json& json) {
  // The two flags stay at the values a fresh NewColumn gives them when their keys are absent, so
  // {"name":"id","declared_type":"INTEGER"} reads as a nullable column outside the key.
  NewColumn column;
  const std::array readers{
      into("name", column.name, reading::read_text),
      into("declared_type", column.declared_type, reading::read_text),
      into("not_null", column.not_null, reading::read_boolean, /*required=*/false),
      into("primary_key", column.primary_key, reading::read_boolean, /*required=*/false),
  };
  if (auto read = reading::read_struct(json, "NewColumn", readers); !read) {
    return std::unexpected(read.error());
  }
  return column;
}

}  // namespace quillet::wire
