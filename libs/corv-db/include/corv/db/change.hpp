#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "corv/db/cells.hpp"

namespace corv::db {

// Names the row an edit addresses: the row whose `column` holds `value`.
struct RowKey {
  std::string column;
  Literal value;
  bool operator==(const RowKey&) const = default;
};

// One column of a new table; the same fields as ColumnInfo.
struct NewColumn {
  std::string name;
  std::string declared_type;
  bool not_null = false;
  bool primary_key = false;
  bool operator==(const NewColumn&) const = default;
};

struct Update {
  std::string table;
  RowKey key;
  std::string column;
  Literal value;
  bool operator==(const Update&) const = default;
};

struct Insert {
  std::string table;
  std::vector<std::string> columns;
  std::vector<Literal> values;
  bool operator==(const Insert&) const = default;
};

struct Delete {
  std::string table;
  RowKey key;
  bool operator==(const Delete&) const = default;
};

struct AddColumn {
  std::string table;
  std::string column;
  std::string declared_type;
  bool not_null = false;
  std::optional<Literal> default_value;  // "default" on the wire
  bool operator==(const AddColumn&) const = default;
};

struct CreateTable {
  std::string table;
  std::vector<NewColumn> columns;
  bool operator==(const CreateTable&) const = default;
};

// One staged edit. Alternatives in wire order.
using Change = std::variant<Update, Insert, Delete, AddColumn, CreateTable>;

}  // namespace corv::db
