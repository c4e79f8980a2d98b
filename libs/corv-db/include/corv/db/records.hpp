#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corv/db/cells.hpp"

namespace corv::db {

// One column of a table or view; the same fields as NewColumn.
struct ColumnInfo {
  std::string name;
  std::string declared_type;  // empty when the column has none
  bool not_null = false;
  bool primary_key = false;
  bool operator==(const ColumnInfo&) const = default;
};

enum class ObjectKind { Table, View };

struct DatabaseObject {
  std::string name;
  ObjectKind kind = ObjectKind::Table;
  std::vector<ColumnInfo> columns;
  // Why the columns could not be read (an R-tree whose node table is gone, a view
  // over a dropped table); none for an object that reads.
  std::optional<std::string> unreadable;
  bool operator==(const DatabaseObject&) const = default;
};

struct ForeignKey {
  std::int64_t id = 0;
  std::string from_column;
  std::string to_table;
  std::string to_column;
  bool composite = false;
  bool operator==(const ForeignKey&) const = default;
};

// One index or trigger.
struct SchemaItem {
  std::string name;
  std::string table;
  bool unique = false;
  bool operator==(const SchemaItem&) const = default;
};

struct RowsPage {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
  std::int64_t offset = 0;
};

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  bool truncated = false;
  unsigned __int128 elapsed_ms = 0;
};

// One problem found in a file.
struct Finding {
  std::string subject;
  std::string problem;
  bool operator==(const Finding&) const = default;
};

enum class CautionLevel { Caution, Refused };

struct StagingCaution {
  CautionLevel level = CautionLevel::Caution;
  std::string subject;
  std::string because;
  bool operator==(const StagingCaution&) const = default;
};

struct SavedQuery {
  std::string title;
  std::string sql;
  bool operator==(const SavedQuery&) const = default;
};

}  // namespace corv::db
