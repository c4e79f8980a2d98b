/*
 * Turns a summary of CSV records into a plan for importing them, either into an existing table or
 * into a new one. summarise_records takes the first record as the header and passes each later
 * record through note_row, so each column learns whether its non-blank values are whole numbers,
 * decimals or neither. plan_into_table matches the header to the table's columns by name and lists
 * the columns the database must fill; plan_new_table picks a free name from the file's stem, types
 * each column and writes the CREATE TABLE statement. Each plan carries a sentence describing the
 * import, and each refusal is a message error.
 */
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <unordered_set>

#include "corv/db/csv_import.hpp"
#include "corv/db/quote.hpp"
#include "corv/db/schema.hpp"
#include "corv/db/sql.hpp"
#include "corv/text/utf8.hpp"
#include "csv_numbers.hpp"

namespace corv::db {
namespace {

using csv_detail::header_of;

std::string joined(const auto& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Names taken from the file, each as a sentence may show it.
std::string joined_file_texts(const auto& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += shown_csv_text(name);
  }
  return out;
}

// The full Unicode lower-case mapping of a whole text.
std::string unicode_lower(std::string_view text) {
  std::u16string wide;
  for (const char32_t c : corv::text::code_points(text)) {
    UChar unit[2];
    int32_t length = 0;
    // U16_APPEND_UNSAFE writes one unit or a surrogate pair, so two units always hold one code
    // point.
    U16_APPEND_UNSAFE(unit, length, static_cast<UChar32>(c));
    wide.append(reinterpret_cast<const char16_t*>(unit), static_cast<std::size_t>(length));
  }
  // A full lower-case mapping can lengthen the text, so the buffer allows three units per input
  // unit plus slack; u_strToLower reports a buffer that is still too short as a failure status.
  std::u16string lower(wide.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = u_strToLower(
      reinterpret_cast<UChar*>(lower.data()), static_cast<int32_t>(lower.size()),
      reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "", &status);
  // On any ICU failure, including a buffer that is too short, the text comes back unchanged rather
  // than partly lowered.
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  // U16_NEXT joins surrogate pairs back into code points before they are written out as UTF-8.
  for (int32_t i = 0; i < written;) {
    UChar32 c;
    U16_NEXT(reinterpret_cast<const UChar*>(lower.data()), i, written, c);
    corv::text::append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

// Example: " 9 Lives!" is trimmed and lowered to "9 lives!", sanitised to "9_lives_", cut to
// "9_lives" and prefixed to "t_9_lives"; a stem of punctuation alone, such as "!!", leaves only
// underscores and gives "imported".
std::string table_base_name(std::string_view stem) {
  std::string name = sanitise_table_name(unicode_lower(corv::text::trim(stem)));
  const auto first = name.find_first_not_of('_');
  if (first == std::string::npos) return "imported";
  name = name.substr(first, name.find_last_not_of('_') - first + 1);
  // Only the first character is tested, and underscores have already been cut, so this is the only
  // prefix a name can get.
  if (name[0] >= '0' && name[0] <= '9') name.insert(0, "t_");
  return name;
}

// The first of base, base_2, base_3, ... that nothing in the catalogue is called, in
// any ASCII case. A failing search takes the candidate it stopped at: making the
// table reports a real clash when the import is applied.
std::string free_table_name(sqlite3* db, const std::string& base) {
  for (std::uint64_t n = 1;; ++n) {
    // The bare base is tried first, so "sales" comes before "sales_2" and there is never a
    // "sales_1".
    const std::string candidate = n == 1 ? base : base + "_" + std::to_string(n);
    const std::string_view params[] = {candidate};
    auto count = query_integer(
        db, "SELECT count(*) FROM sqlite_master WHERE lower(name) = lower(?1)", params);
    if (!count || *count == 0) return candidate;
  }
}

// Any type other than INTEGER and REAL reads as text in a plan's sentence.
std::string_view kind_words(std::string_view type) {
  if (type == "INTEGER") return "whole numbers";
  if (type == "REAL") return "numbers";
  return "text";
}

}  // namespace

namespace csv_detail {

// The checks run in a fixed order (the table exists, the header exists, every header name is a
// column, no name repeats, every row has the header's width), and only the first failure is
// reported.
std::expected<CsvPlan, DbError> plan_with_header(sqlite3* db, std::string_view table,
                                                 std::span<const std::string_view> header,
                                                 const CsvSummary& summary) {
  auto columns = table_columns(db, table);
  if (!columns) return std::unexpected(std::move(columns.error()));
  // table_columns gives an empty list for a name that is not a table, and that is the only sign
  // here that the table is missing.
  if (columns->empty())
    return std::unexpected(message_error("there is no table called " + std::string(table)));
  if (summary.header.empty()) {
    return std::unexpected(
        message_error("that file has no header row, so nothing names the columns"));
  }
  std::unordered_set<std::string_view> names;
  for (const auto& column : *columns) names.insert(column.name);
  std::vector<std::string_view> strangers;
  // The lookup compares exact bytes, so a header "Name" does not match a column "name" and is
  // reported as unknown.
  for (const auto field : header) {
    if (!names.contains(field)) strangers.push_back(field);
  }
  if (!strangers.empty()) {
    return std::unexpected(message_error(
        std::string(table) + " has no column called " + joined_file_texts(strangers) +
        ". Nothing is matched by position, because putting the right values in the wrong "
        "columns is the one mistake an import must not make."));
  }
  // Unknown names are reported before repeated ones, so a header that has both problems is refused
  // for its unknown names.
  if (auto repeated = repeated_name(header)) {
    return std::unexpected(message_error("the header names the column " +
                                         shown_csv_text(*repeated) +
                                         " more than once, and a row has one value for a column. "
                                         "Nothing was imported."));
  }
  if (summary.width_problem) return std::unexpected(message_error(*summary.width_problem));

  CsvPlan plan;
  plan.table = std::string(table);
  plan.columns.assign(header.begin(), header.end());
  const std::unordered_set<std::string_view> filled(header.begin(), header.end());
  // Columns the header leaves out are listed in the table's own order, not the header's.
  for (const auto& column : *columns) {
    if (!filled.contains(column.name)) plan.unfilled.push_back(column.name);
  }
  plan.rows = summary.rows;
  plan.sentence = std::to_string(plan.rows) + " row(s) into " + plan.table + ", filling " +
                  joined_file_texts(header);
  if (!plan.unfilled.empty()) {
    plan.sentence += ". Not in the file, so left to the database: " + joined(plan.unfilled);
  }
  return plan;
}

}  // namespace csv_detail

// Record adapts one row of CsvRecords to the width() and field(i) shape that note_row and
// summary_of_header take; it holds a reference, so it is only used while records lives.
CsvSummary summarise_records(const CsvRecords& records) {
  struct Record {
    const CsvRecords& records;
    std::size_t index;
    std::size_t width() const { return records.width(index); }
    std::string_view field(std::size_t i) const { return records.field(index, i); }
  };
  // No records at all give an empty summary, whose empty header both planners refuse as a file
  // without a header row.
  if (records.empty()) return {};
  CsvSummary summary = csv_detail::summary_of_header(Record{records, 0});
  for (std::size_t r = 1; r < records.size(); ++r)
    csv_detail::note_row(summary, Record{records, r});
  return summary;
}

std::expected<CsvPlan, DbError> plan_into_table(sqlite3* db, std::string_view table,
                                                const CsvSummary& summary) {
  const auto header = header_of(summary.header);
  return csv_detail::plan_with_header(db, table, header, summary);
}

std::expected<CsvPlan, DbError> plan_into_table(sqlite3* db, std::string_view table,
                                                const CsvRecords& records) {
  return plan_into_table(db, table, summarise_records(records));
}

// Works on code points, not bytes, so a two-byte letter such as "é" becomes a single '_'; "a-b"
// becomes "a_b".
std::string sanitise_table_name(std::string_view name) {
  std::string out;
  for (const char32_t c : corv::text::code_points(name)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out.push_back(kept ? static_cast<char>(c) : '_');
  }
  return out;
}

namespace {

// Example: values "1", "2.5" and "x" end with whole cleared by "2.5" and decimal cleared by "x",
// giving TEXT; "1" and "2.5" alone give REAL, and a column of blanks gives TEXT.
std::string column_type(const ColumnValues& values) {
  return !values.any ? "TEXT" : values.whole ? "INTEGER" : values.decimal ? "REAL" : "TEXT";
}

}  // namespace

// width need not match the header: columns past the summary are TEXT, and a smaller width drops
// the rest.
std::vector<std::string> infer_column_types(const CsvRecords& records, std::size_t width) {
  CsvSummary summary = summarise_records(records);
  std::vector<std::string> types;
  types.reserve(width);
  for (std::size_t column = 0; column < width; ++column) {
    types.push_back(column < summary.values.size() ? column_type(summary.values[column]) : "TEXT");
  }
  return types;
}

std::expected<NewTablePlan, DbError> plan_new_table(sqlite3* db, std::string_view stem,
                                                    const CsvRecords& records) {
  return plan_new_table(db, stem, summarise_records(records));
}

std::expected<NewTablePlan, DbError> plan_new_table(sqlite3* db, std::string_view stem,
                                                    const CsvSummary& summary) {
  if (summary.header.empty()) {
    return std::unexpected(
        message_error("that file has no header row, so nothing names the columns"));
  }
  std::vector<std::string_view> names;
  for (const auto field : header_of(summary.header)) {
    // Names are trimmed before the checks, so " a" and "A" count as the same name and a name of
    // spaces alone counts as empty.
    names.push_back(corv::text::trim(field));
    if (names.back().empty())
      return std::unexpected(message_error("a column in the header row has no name"));
  }
  if (auto repeated = csv_detail::repeated_name(names)) {
    return std::unexpected(message_error("the header row names the column " +
                                         shown_csv_text(*repeated) +
                                         " more than once, and a table cannot have two columns "
                                         "with the same name"));
  }
  if (summary.width_problem) return std::unexpected(message_error(*summary.width_problem));

  NewTablePlan plan;
  // The name is chosen only after the header passes every check, so a refused file never queries
  // the catalogue.
  plan.table = free_table_name(db, table_base_name(stem));
  std::vector<std::string> types;
  types.reserve(summary.values.size());
  for (const auto& values : summary.values) types.push_back(column_type(values));
  std::optional<std::size_t> id_column;
  // Only the first header name equal to "id" in any ASCII case is taken as the id column.
  for (std::size_t i = 0; i < names.size() && !id_column; ++i) {
    if (csv_detail::ascii_lower(names[i]) == "id") id_column = i;
  }
  std::vector<std::string> definitions;
  if (!id_column) definitions.push_back(quote_identifier("id") + " INTEGER PRIMARY KEY");
  std::vector<std::string> described;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string definition = quote_identifier(names[i]) + " " + types[i];
    // The id column becomes the primary key, which in SQLite makes it the rowid, only when its
    // values are whole numbers; otherwise it keeps its inferred type and the table declares no
    // key.
    if (id_column == i && types[i] == "INTEGER") definition += " PRIMARY KEY";
    definitions.push_back(std::move(definition));
    described.push_back(shown_csv_text(names[i]) + " (" + std::string(kind_words(types[i])) + ")");
  }
  // Definitions follow header order, after the added id column when there is one.
  plan.create = "CREATE TABLE " + quote_identifier(plan.table) + " (" + joined(definitions) + ")";
  plan.rows = summary.rows;
  plan.sentence = "A new table " + plan.table + " with " + joined(described) + ", and " +
                  std::to_string(plan.rows) + " row(s)";
  if (!id_column) plan.sentence += ". An id column is added so each row can be edited";
  return plan;
}

}  // namespace corv::db
