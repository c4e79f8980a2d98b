#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corv/db/cells.hpp"
#include "corv/db/csv_records.hpp"
#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"

// Importing CSV records: matching a file's headings to a table's columns, planning
// an import into a table or a new one, and writing the rows.
namespace corv::db {

// A name with case, spaces and punctuation set aside: letters and digits by their
// Unicode properties, each in lower case.
std::string normalise_name(std::string_view name);

// One suggested column (or none) per heading: the column of exactly that name, else
// the first whose normalised name is the heading's; each column goes to one heading
// at most, first come first served in the file's order.
std::vector<std::optional<std::string>> match_header_columns(
    const std::vector<std::string>& headers, const std::vector<std::string>& columns);

// What a column's values allow: whether it has any, and whether all of them are whole
// numbers, or numbers.
struct ColumnValues {
  bool any = false;
  bool whole = true;
  bool decimal = true;
  bool operator==(const ColumnValues&) const = default;
};

// What planning needs of a file's records, gathered in one reading: the header row,
// the number of data rows, the first row of another width and the values of each
// column. Nothing else of the rows is kept.
struct CsvSummary {
  CsvRecords header;  // the header row alone; empty when the file holds no record
  std::uint64_t rows = 0;
  std::optional<std::string> width_problem;  // "line {n} has {k} field(s) ..."
  std::vector<ColumnValues> values;          // one per field of the header row
};

CsvSummary summarise_records(const CsvRecords& records);

// A text taken from a file as a sentence or a question shows it: at most its first 100
// characters, with an ellipsis when it was cut.
std::string shown_csv_text(std::string_view text);

// An import into an existing table, checked and worded.
struct CsvPlan {
  std::string table;
  std::vector<std::string> columns;   // the header row: the columns the rows fill
  std::vector<std::string> unfilled;  // the table's columns the file leaves out
  std::string sentence;
  std::uint64_t rows = 0;
};

// Checks the records against the table; reads only the schema.
std::expected<CsvPlan, DbError> plan_into_table(sqlite3* db, std::string_view table,
                                                const CsvRecords& records);
std::expected<CsvPlan, DbError> plan_into_table(sqlite3* db, std::string_view table,
                                                const CsvSummary& summary);

// An import into a table that does not exist yet.
struct NewTablePlan {
  std::string table;   // free when planned
  std::string create;  // the statement that makes it
  std::string sentence;
  std::uint64_t rows = 0;
};

// Names the table after the file's stem and types its columns by their values.
std::expected<NewTablePlan, DbError> plan_new_table(sqlite3* db, std::string_view stem,
                                                    const CsvRecords& records);
std::expected<NewTablePlan, DbError> plan_new_table(sqlite3* db, std::string_view stem,
                                                    const CsvSummary& summary);

// Every character that is not an ASCII letter or digit as "_".
std::string sanitise_table_name(std::string_view name);

// "INTEGER", "REAL" or "TEXT" for each of the first `width` columns of the data rows
// (the records after the first).
std::vector<std::string> infer_column_types(const CsvRecords& records, std::size_t width);

// The value a field is written as, by the declared type of its column, or why it
// cannot be. Text is the field itself.
using CsvValue = std::variant<Null, std::int64_t, double, std::string_view>;
std::expected<CsvValue, std::string> csv_text_to_value(std::string_view field,
                                                       std::string_view declared_type);

// "line {index + 2}, column {column}: {message}".
DbError import_error_at(std::size_t index, std::string_view column, std::string_view message);

// Writes the data rows into the table in one transaction; all or nothing. The number
// of rows written.
std::expected<std::uint64_t, DbError> insert_csv_rows(OpenDb& database, std::string_view table,
                                                      const CsvRecords& records);

// Makes the table and fills it as insert_csv_rows does, in the same transaction, so a
// failed fill, or a process killed in the middle, leaves no table.
std::expected<std::uint64_t, DbError> create_and_fill_table(OpenDb& database,
                                                            std::string_view create,
                                                            std::string_view table,
                                                            const CsvRecords& records);

}  // namespace corv::db
