/*
 * Defines the staged edits a page can send as one variant, Change: cell updates, row inserts,
 * deletes by a key column's value, added columns and new tables. Each struct has a defaulted ==.
 * identical instead compares two changes bit for bit. It requires the same alternative, then runs
 * per-type field checks that apply cells.hpp's identical to every Literal, so a change holding
 * -0.0 differs from one holding 0.0.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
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

// Equal down to the bits of every value (identical, cells.hpp); == takes -0.0 for 0.0.
namespace detail {
// Lengths must match first. Pairs are then compared by place, stopping at the first that is not
// identical, so {0.0} against {-0.0} is false though == says true.
inline bool identical_values(const std::vector<Literal>& a, const std::vector<Literal>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!identical(a[i], b[i])) return false;
  }
  return true;
}
inline bool identical_fields(const Update& a, const Update& b) {
  return a.table == b.table && a.key.column == b.key.column &&
         identical(a.key.value, b.key.value) && a.column == b.column && identical(a.value, b.value);
}
inline bool identical_fields(const Insert& a, const Insert& b) {
  return a.table == b.table && a.columns == b.columns && identical_values(a.values, b.values);
}
inline bool identical_fields(const Delete& a, const Delete& b) {
  return a.table == b.table && a.key.column == b.key.column && identical(a.key.value, b.key.value);
}
inline bool identical_fields(const AddColumn& a, const AddColumn& b) {
  // Two absent defaults match, and one present with one absent never does. The values are
  // dereferenced and compared only when both are present.
  const bool same_default = a.default_value.has_value() == b.default_value.has_value() &&
                            (!a.default_value || identical(*a.default_value, *b.default_value));
  return a.table == b.table && a.column == b.column && a.declared_type == b.declared_type &&
         a.not_null == b.not_null && same_default;
}
// CreateTable and NewColumn hold no Literal or double, so the defaulted == already compares them
// exactly.
inline bool identical_fields(const CreateTable& a, const CreateTable& b) { return a == b; }
}  // namespace detail

// The index check runs first, so std::get on b inside the visit always names b's own alternative.
// The lambda then picks the identical_fields overload by x's type.
inline bool identical(const Change& a, const Change& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) {
        return detail::identical_fields(x, std::get<std::decay_t<decltype(x)>>(b));
      },
      a);
}

}  // namespace corv::db
