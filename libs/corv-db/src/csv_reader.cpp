#include <algorithm>
#include <utility>

#include "corv/db/csv_records.hpp"

namespace corv::db {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The delimiter by the first line: the comma when it has one outside quotes, else the
// semicolon, else the tab, else the comma. A line end inside quotes does not end it.
char choose_delimiter(std::string_view text) {
  bool quoted = false;
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '\r' || c == '\n') break;
      commas += c == ',';
      semicolons += c == ';';
      tabs += c == '\t';
    }
  }
  if (commas) return ',';
  if (semicolons) return ';';
  if (tabs) return '\t';
  return ',';
}

}  // namespace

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

std::string csv_too_large(std::size_t limit) {
  return "that file is too large to import: a planned import waits in memory, and this one "
         "would need more than " +
         std::to_string(limit >> 20) + " MB";
}

// The records are written over the text they are read from: every character that is
// dropped (quotes, delimiters, line ends, marks) is ASCII and each kept one is copied
// to a place no later than its own, so one buffer serves both.
std::expected<CsvRecords, std::string> read_csv(std::string text, std::size_t limit) {
  if (text.size() >= limit) return std::unexpected(csv_too_large(limit));
  std::size_t start = 0;
  while (std::string_view(text).substr(start).starts_with(kByteOrderMark)) start += 3;
  const char delimiter = choose_delimiter(std::string_view(text).substr(start));

  CsvRecords out;
  const std::size_t n = text.size();
  std::size_t w = 0;            // where the next kept byte goes
  std::size_t field_start = 0;  // where the current field began, in written bytes
  std::size_t fields_in_record = 0;
  bool quoted = false;
  bool line_begun = false;

  auto held = [&] { return n + (out.field_ends_.size() + out.record_ends_.size() + 2) * 4; };
  auto end_field = [&] {
    out.field_ends_.push_back(static_cast<std::uint32_t>(w));
    field_start = w;
    ++fields_in_record;
  };
  auto end_record = [&] {
    end_field();
    out.record_ends_.push_back(static_cast<std::uint32_t>(out.field_ends_.size()));
    fields_in_record = 0;
    line_begun = false;
  };

  std::size_t r = start;
  while (r < n) {
    const char c = text[r];
    if (quoted) {
      if (c == '"') {
        if (r + 1 < n && text[r + 1] == '"') {
          text[w++] = '"';
          r += 2;
        } else {
          quoted = false;
          ++r;
        }
      } else {
        text[w++] = c;
        ++r;
      }
      continue;
    }
    if (c == '"') {
      if (w != field_start) {
        // Characters so far: bytes read less the continuation bytes among them, all
        // of which were copied to the written part.
        const auto continuations = static_cast<std::size_t>(
            std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(w), is_continuation));
        return std::unexpected("a quote in the middle of a field, at character " +
                               std::to_string(r - start - continuations));
      }
      quoted = true;
      line_begun = true;
      ++r;
    } else if (c == delimiter) {
      if (held() > limit) return std::unexpected(csv_too_large(limit));
      end_field();
      line_begun = true;
      ++r;
    } else if (c == '\n' || c == '\r') {
      r += (c == '\r' && r + 1 < n && text[r + 1] == '\n') ? 2 : 1;
      if (!line_begun && fields_in_record == 0) continue;
      if (held() > limit) return std::unexpected(csv_too_large(limit));
      end_record();
    } else {
      text[w++] = c;
      line_begun = true;
      ++r;
    }
  }
  if (quoted) return std::unexpected(std::string("the file ends inside a quoted value"));
  if (line_begun || fields_in_record > 0) end_record();
  text.resize(w);
  out.text_ = std::move(text);
  return out;
}

}  // namespace corv::db
