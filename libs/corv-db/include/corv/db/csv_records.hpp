#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The records of a CSV file, and the reader that splits a file's text into them.
namespace corv::db {

// The records of a CSV file, header row first, each a list of field texts. All
// fields share one text and are found by their end offsets, so a large file costs
// little more than its own size to hold.
class CsvRecords {
 public:
  CsvRecords() = default;
  CsvRecords(std::initializer_list<std::vector<std::string>> records);

  std::size_t size() const { return record_ends_.size(); }
  bool empty() const { return record_ends_.empty(); }
  // The number of fields of a record.
  std::size_t width(std::size_t record) const { return record_ends_[record] - first_field(record); }
  std::string_view field(std::size_t record, std::size_t index) const {
    const std::size_t f = first_field(record) + index;
    const std::size_t begin = f == 0 ? 0 : field_ends_[f - 1];
    return std::string_view(text_).substr(begin, field_ends_[f] - begin);
  }
  std::vector<std::string> record(std::size_t index) const;
  std::vector<std::vector<std::string>> to_lists() const;

  // Building: fields are added to the record being built, which end_record closes.
  void add_field(std::string_view text);
  void end_record() { record_ends_.push_back(static_cast<std::uint32_t>(field_ends_.size())); }

  // Bytes held, buffers' spare room included.
  std::size_t memory() const {
    return text_.capacity() + (field_ends_.capacity() + record_ends_.capacity()) * 4;
  }

  bool operator==(const CsvRecords& other) const = default;

 private:
  std::size_t first_field(std::size_t record) const {
    return record == 0 ? 0 : record_ends_[record - 1];
  }

  std::string text_;                        // every field's text, one after the other
  std::vector<std::uint32_t> field_ends_;   // end offset in text_ of each field
  std::vector<std::uint32_t> record_ends_;  // fields counted up to each record's end
};

// What read_csv may hold for a text in memory: the text and the records made of it.
// Offsets are 32 bits wide, so this must stay below 4 GiB. Imports read their files a
// record at a time instead (csv_stream.hpp) and hold no records.
inline constexpr std::size_t kCsvMemoryLimit = std::size_t{2} << 30;

// The sentence for a file that would need more than `limit` bytes.
std::string csv_too_large(std::size_t limit);

// Splits the whole text of a CSV file into records. The delimiter (comma, semicolon
// or tab) is chosen from the first line, fields may be quoted with a doubled quote
// inside, leading byte-order marks and blank lines are skipped. Read as a file is read
// (CsvStream), so a text that is not UTF-8 or a line past the bounds fails there too.
// Fails with one sentence for the person; a text that would need more than `limit`
// bytes to hold is refused rather than read.
std::expected<CsvRecords, std::string> read_csv(std::string_view text,
                                                std::size_t limit = kCsvMemoryLimit);

}  // namespace corv::db
