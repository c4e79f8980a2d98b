/*
 * Stores CSV records compactly and reads a text in memory into them. CsvRecords keeps every field
 * in one string with a list of field end offsets: add_field appends a field, end_record closes a
 * record, and record and to_lists copy the fields back out as strings.
 */
#include <algorithm>
#include <utility>

#include "corv/db/csv_records.hpp"
#include "corv/db/csv_stream.hpp"

namespace corv::db {

CsvRecords::CsvRecords(std::initializer_list<std::vector<std::string>> records) {
  for (const auto& record : records) {
    for (const auto& field : record) add_field(field);
    end_record();
  }
}

void CsvRecords::add_field(std::string_view text) {
  text_.append(text);
  field_ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

std::vector<std::string> CsvRecords::record(std::size_t index) const {
  std::vector<std::string> fields;
  fields.reserve(width(index));
  for (std::size_t i = 0; i < width(index); ++i) fields.emplace_back(field(index, i));
  return fields;
}

std::vector<std::vector<std::string>> CsvRecords::to_lists() const {
  std::vector<std::vector<std::string>> lists;
  lists.reserve(size());
  for (std::size_t r = 0; r < size(); ++r) lists.push_back(record(r));
  return lists;
}

// The limit is shown in whole MiB, rounded down: a limit of 3 MiB plus one byte still reads as 3.
std::string csv_too_large(std::size_t limit) {
  return "that file is too large to import: a planned import waits in memory, and this one "
         "would need more than " +
         std::to_string(limit >> 20) + " MB";
}

// The records of a text in memory, read as a file is read; what they would hold in
// memory is bounded besides.
std::expected<CsvRecords, std::string> read_csv(std::string_view text, std::size_t limit) {
  if (text.size() >= limit) return std::unexpected(csv_too_large(limit));
  CsvStream stream(text);
  CsvRecords out;
  std::size_t fields = 0;
  for (;;) {
    auto more = stream.next();
    if (!more) return std::unexpected(std::move(more.error().sentence));
    if (!*more) break;
    fields += stream.width();
    // The estimate adds four bytes for each field's end offset, plus some per record and two
    // spare: text of 100 bytes with 10 fields in 2 records needs 100 + (10 + 2 + 2) * 4 = 156.
    if (text.size() + (fields + out.size() + 2) * 4 > limit)
      return std::unexpected(csv_too_large(limit));
    for (std::size_t i = 0; i < stream.width(); ++i) out.add_field(stream.field(i));
    out.end_record();
  }
  return out;
}

}  // namespace corv::db
