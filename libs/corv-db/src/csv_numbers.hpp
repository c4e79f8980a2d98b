#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <expected>

#include <sqlite3.h>
#include <sys/stat.h>

#include "corv/db/csv_file.hpp"
#include "corv/db/csv_import.hpp"
#include "corv/db/csv_records.hpp"
#include "corv/db/csv_stream.hpp"
#include "corv/text/utf8.hpp"

// Shared by planning and applying an import: the number syntax, names compared in
// ASCII case, the header row seen through another list of names, the summary of the
// rows, and opening the file.
namespace corv::db::csv_detail {

// An optional sign and ASCII digits within the signed 64-bit range.
std::optional<std::int64_t> whole_number(std::string_view text);
// An optional sign and ASCII digits, of any size.
bool digits_only(std::string_view text);
// The decimal number syntax (inf, infinity and nan included), as a double; a value
// too large for a double is an infinity.
std::optional<double> decimal_number(std::string_view text);
// The same syntax, without the value.
bool is_decimal(std::string_view text);

std::string ascii_lower(std::string_view text);

// The first name that equals an earlier one when ASCII letters ignore case.
std::optional<std::string_view> repeated_name(std::span<const std::string_view> names);

std::vector<std::string_view> header_of(const CsvRecords& records);

// The text without white space at either end; most values have none, and end in a
// printing ASCII character on both sides.
inline std::string_view trimmed(std::string_view text) {
  auto plain = [](char c) { return c > ' ' && c < 0x7F; };
  if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
  return corv::text::trim(text);
}

// Adds a data row (anything with width() and field(i)) to a summary whose header is set.
template <class Row>
void note_row(CsvSummary& summary, const Row& row) {
  ++summary.rows;
  const std::size_t header = summary.values.size();
  if (row.width() != header && !summary.width_problem) {
    summary.width_problem = "line " + std::to_string(summary.rows + 1) + " has " +
                            std::to_string(row.width()) + " field(s) and the header has " +
                            std::to_string(header);
  }
  const std::size_t n = std::min(row.width(), header);
  for (std::size_t i = 0; i < n; ++i) {
    ColumnValues& values = summary.values[i];
    if (!values.whole && !values.decimal) continue;
    const std::string_view value = trimmed(row.field(i));
    if (value.empty()) continue;
    values.any = true;
    if (values.whole && whole_number(value)) continue;
    values.whole = false;
    if (!is_decimal(value)) values.decimal = false;
  }
}

// A summary of no rows yet, for the header the reader gave first.
template <class Row>
CsvSummary summary_of_header(const Row& row) {
  CsvSummary summary;
  for (std::size_t i = 0; i < row.width(); ++i) summary.header.add_field(row.field(i));
  summary.header.end_record();
  summary.values.resize(row.width());
  return summary;
}

// plan_into_table with `header` standing for the summary's header row.
std::expected<CsvPlan, DbError> plan_with_header(sqlite3* db, std::string_view table,
                                                 std::span<const std::string_view> header,
                                                 const CsvSummary& summary);

// Reading a CSV file: opened without waiting, so a FIFO with no writer reads as empty
// at once; the sentences of a file that cannot be read.
int open_csv(const std::filesystem::path& path);
std::string unreadable(std::string_view name, std::string_view reason);
std::string read_refusal(std::string_view name, const CsvStreamError& error);
CsvFileStamp stamp_of(const struct stat& facts);

}  // namespace corv::db::csv_detail
