#pragma once

#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading a CSV file one record at a time, so that a file of any size costs no more
// than its longest line.
namespace corv::db {

// The most one line (one record, line ends inside quotes included) may take, in bytes
// of the file, and the most fields it may have. A longer or wider line is refused as
// soon as it passes the bound, before it is held.
inline constexpr std::size_t kCsvLineLimit = std::size_t{128} << 20;
inline constexpr std::size_t kCsvFieldLimit = 65536;

// Why reading stopped: the system's error number, bytes that are not UTF-8, or the
// reader's own sentence (a misplaced quote or an open quote at the end; a line past a
// bound).
struct CsvStreamError {
  enum class Kind { Io, NotUtf8, Format, Bound };
  Kind kind = Kind::Format;
  int code = 0;
  std::string sentence;
};

// The records of a CSV text read from a file descriptor (from its start, with pread,
// so the descriptor's offset is left alone) or from a text in memory. The delimiter is
// chosen from the first line, as read_csv chooses it. Every byte read is checked as
// UTF-8 and hashed; a misplaced quote found before an invalid byte later in the file
// is reported as the invalid byte, as a check of the whole file first would.
class CsvStream {
 public:
  explicit CsvStream(int fd, std::size_t line_limit = kCsvLineLimit);
  explicit CsvStream(std::string_view text, std::size_t line_limit = kCsvLineLimit);
  ~CsvStream();
  CsvStream(const CsvStream&) = delete;
  CsvStream& operator=(const CsvStream&) = delete;

  // Reads the next record: true when there is one, false after the last. After a
  // failure the stream stays failed.
  std::expected<bool, CsvStreamError> next();

  // The record last read.
  std::size_t width() const { return field_ends_.size(); }
  std::string_view field(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : field_ends_[index - 1];
    return std::string_view(text_ + begin, field_ends_[index] - begin);
  }
  // Records read so far, the header row being line 1.
  std::uint64_t line() const { return records_; }

  // Once next() has answered false: every byte of the file and their hash.
  std::uint64_t bytes() const { return offset_; }
  std::uint64_t hash() const;

 private:
  struct HashState {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
  };
  enum class State : unsigned char { FieldStart, Unquoted, Quoted, QuoteInQuotes, AfterCr };

  std::expected<void, CsvStreamError> begin();
  std::expected<std::string_view, CsvStreamError> read_at(std::uint64_t offset, std::size_t size);
  std::expected<bool, CsvStreamError> fill();
  std::expected<bool, CsvStreamError> parse();
  void end_field();
  void end_record();
  void append(const char* data, std::size_t size);
  void check_utf8(const unsigned char* p, std::size_t n);
  CsvStreamError quote_error(std::size_t pos);
  std::unexpected<CsvStreamError> fail(CsvStreamError error);
  std::uint64_t at(std::size_t pos) const { return offset_ - chunk_.size() + pos; }

  int fd_ = -1;
  std::string_view memory_;
  std::size_t line_limit_;
  std::string buffer_;
  std::string_view chunk_;          // the bytes read last, from offset_ - chunk_.size()
  std::size_t pos_ = 0;             // next byte of chunk_
  std::uint64_t offset_ = 0;        // bytes read from the file so far
  std::uint64_t start_ = 0;         // where the text begins, after the marks
  std::uint64_t record_begin_ = 0;  // file offset where the record being read began
  std::uint64_t records_ = 0;
  bool begun_ = false;
  bool at_end_ = false;
  char delimiter_ = ',';
  State state_ = State::FieldStart;
  bool line_begun_ = false;
  std::size_t field_start_ = 0;
  char* text_ = nullptr;  // the fields of the record, one after another
  std::size_t text_size_ = 0;
  std::size_t text_capacity_ = 0;
  std::vector<std::uint32_t> field_ends_;
  // UTF-8 check across chunks: continuation bytes still owed and the first one's range.
  unsigned char utf8_need_ = 0, utf8_lo_ = 0x80, utf8_hi_ = 0xBF;
  bool utf8_ok_ = true;
  std::unique_ptr<XXH3_state_t, HashState> hash_;
  std::optional<CsvStreamError> error_;
  unsigned char classes_[256] = {};  // what each byte is outside quotes
};

// "line {n} is longer than 128 MB ..." and "line {n} has more than 65536 fields ...".
std::string csv_line_too_long(std::uint64_t line, std::size_t limit = kCsvLineLimit);
std::string csv_line_too_wide(std::uint64_t line);

}  // namespace corv::db
