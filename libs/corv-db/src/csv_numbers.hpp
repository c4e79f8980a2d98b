#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <expected>

#include <sqlite3.h>

#include "corv/db/csv_import.hpp"
#include "corv/db/csv_records.hpp"

// Shared by planning and applying an import: the number syntax, names compared in
// ASCII case, and the header row seen through another list of names.
namespace corv::db::csv_detail {

// An optional sign and ASCII digits within the signed 64-bit range.
std::optional<std::int64_t> whole_number(std::string_view text);
// An optional sign and ASCII digits, of any size.
bool digits_only(std::string_view text);
// The decimal number syntax (inf, infinity and nan included), as a double; a value
// too large for a double is an infinity.
std::optional<double> decimal_number(std::string_view text);

std::string ascii_lower(std::string_view text);

// The first name that equals an earlier one when ASCII letters ignore case.
std::optional<std::string_view> repeated_name(std::span<const std::string_view> names);

// "line {n} has {k} field(s) and the header has {h}" for the first data row whose
// width is not the header's.
std::optional<std::string> row_width_problem(const CsvRecords& records);

std::vector<std::string_view> header_of(const CsvRecords& records);

// plan_into_table with `header` standing for the records' header row.
std::expected<CsvPlan, DbError> plan_with_header(sqlite3* db, std::string_view table,
                                                 std::span<const std::string_view> header,
                                                 const CsvRecords& records);

}  // namespace corv::db::csv_detail
