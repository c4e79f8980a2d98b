#include "corv/db/csv_stream.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace corv::db {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kChunk = std::size_t{1} << 20;

enum : unsigned char { kOrdinary, kQuote, kDelimiter, kLineFeed, kReturn };

std::size_t mb(std::size_t bytes) { return bytes >> 20; }

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// The high bit of each byte of the word that is zero: exact for the lowest such byte,
// which is all the search below needs.
constexpr std::uint64_t zero_bytes(std::uint64_t v) { return (v - kOnes) & ~v & (kOnes * 0x80); }

// The first byte from p on that is the delimiter, a quote or a line end, looking at
// eight bytes at a time: most fields are short runs of ordinary bytes.
const char* next_special(const char* p, const char* end, char delimiter,
                         const unsigned char* classes) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t d = kOnes * static_cast<unsigned char>(delimiter);
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t hits = zero_bytes(w ^ d) | zero_bytes(w ^ (kOnes * '"')) |
                                 zero_bytes(w ^ (kOnes * '\n')) | zero_bytes(w ^ (kOnes * '\r'));
      if (hits) return p + (std::countr_zero(hits) >> 3);
      p += 8;
    }
  }
  while (p < end && classes[static_cast<unsigned char>(*p)] == kOrdinary) ++p;
  return p;
}

}  // namespace

std::string csv_line_too_long(std::uint64_t line, std::size_t limit) {
  return "line " + std::to_string(line) + " is longer than " + std::to_string(mb(limit)) +
         " MB, more than an import reads as one line";
}

std::string csv_line_too_wide(std::uint64_t line) {
  return "line " + std::to_string(line) + " has more than " + std::to_string(kCsvFieldLimit) +
         " fields, more than an import reads in one line";
}

CsvStream::CsvStream(int fd, std::size_t line_limit)
    : fd_(fd), line_limit_(line_limit), hash_(XXH3_createState()) {
  XXH3_64bits_reset(hash_.get());
}

CsvStream::CsvStream(std::string_view text, std::size_t line_limit)
    : memory_(text), line_limit_(line_limit), hash_(XXH3_createState()) {
  XXH3_64bits_reset(hash_.get());
}

CsvStream::~CsvStream() {
  if (text_) ::munmap(text_, text_capacity_);
}

std::uint64_t CsvStream::hash() const { return XXH3_64bits_digest(hash_.get()); }

std::unexpected<CsvStreamError> CsvStream::fail(CsvStreamError error) {
  error_ = error;
  return std::unexpected(std::move(error));
}

// A text in memory is one chunk; a file is read a chunk at a time into one buffer.
std::expected<std::string_view, CsvStreamError> CsvStream::read_at(std::uint64_t offset,
                                                                   std::size_t size) {
  if (fd_ < 0) return memory_.substr(std::min<std::uint64_t>(offset, memory_.size()));
  buffer_.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n =
        ::pread(fd_, buffer_.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CsvStreamError{CsvStreamError::Kind::Io, errno, {}});
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(buffer_).substr(0, got);
}

// Skips the byte-order marks and chooses the delimiter from the first line, reading it
// without holding it; the records are then read from the file's first byte, so that
// every byte is checked and hashed.
std::expected<void, CsvStreamError> CsvStream::begin() {
  begun_ = true;
  for (;;) {
    auto got = read_at(start_, kChunk);
    if (!got) return std::unexpected(got.error());
    std::size_t i = 0;
    while (got->substr(i).starts_with(kByteOrderMark)) i += 3;
    start_ += i;
    // A mark cut by the chunk's end is read again whole.
    if (i == 0 || got->size() - i >= kByteOrderMark.size()) break;
  }
  bool quoted = false;
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool line_end = false;
  for (std::uint64_t at = start_; !line_end && at - start_ <= line_limit_;) {
    auto got = read_at(at, kChunk);
    if (!got) return std::unexpected(got.error());
    if (got->empty()) break;
    for (const char c : *got) {
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted) {
        if (c == '\r' || c == '\n') {
          line_end = true;
          break;
        }
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
      }
    }
    at += got->size();
  }
  delimiter_ = commas ? ',' : semicolons ? ';' : tabs ? '\t' : ',';
  classes_[static_cast<unsigned char>('"')] = kQuote;
  classes_[static_cast<unsigned char>(delimiter_)] = kDelimiter;
  classes_[static_cast<unsigned char>('\n')] = kLineFeed;
  classes_[static_cast<unsigned char>('\r')] = kReturn;
  record_begin_ = start_;
  return {};
}

// Checks UTF-8 as a whole-file check would, a chunk at a time: a sequence may be cut
// by a chunk's end, so what is still owed is kept.
void CsvStream::check_utf8(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (utf8_ok_ && i < n) {
    if (utf8_need_ == 0) {
      std::uint64_t word;
      while (i + 8 <= n) {
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      while (i < n && p[i] < 0x80) ++i;
      if (i == n) break;
      const unsigned char b = p[i++];
      utf8_lo_ = 0x80;
      utf8_hi_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        utf8_need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        utf8_need_ = 2;
        if (b == 0xE0) utf8_lo_ = 0xA0;  // no overlong forms
        if (b == 0xED) utf8_hi_ = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        utf8_need_ = 3;
        if (b == 0xF0) utf8_lo_ = 0x90;
        if (b == 0xF4) utf8_hi_ = 0x8F;  // nothing past U+10FFFF
      } else {
        utf8_ok_ = false;
      }
    } else {
      const unsigned char b = p[i++];
      if (b < utf8_lo_ || b > utf8_hi_) utf8_ok_ = false;
      --utf8_need_;
      utf8_lo_ = 0x80;
      utf8_hi_ = 0xBF;
    }
  }
}

std::expected<bool, CsvStreamError> CsvStream::fill() {
  auto got = read_at(offset_, kChunk);
  if (!got) return std::unexpected(got.error());
  chunk_ = *got;
  pos_ = offset_ < start_
             ? static_cast<std::size_t>(std::min<std::uint64_t>(start_ - offset_, chunk_.size()))
             : 0;
  offset_ += chunk_.size();
  XXH3_64bits_update(hash_.get(), chunk_.data(), chunk_.size());
  check_utf8(reinterpret_cast<const unsigned char*>(chunk_.data()), chunk_.size());
  if (chunk_.empty()) {
    at_end_ = true;
    if (utf8_need_) utf8_ok_ = false;
  }
  if (!utf8_ok_) {
    return std::unexpected(
        CsvStreamError{CsvStreamError::Kind::NotUtf8, 0, "stream did not contain valid UTF-8"});
  }
  return !chunk_.empty();
}

// The record's text has a mapping of its own that the kernel grows in place, so a
// long line costs its own size: no copy of it while it grows, and nothing left behind
// in the heap when it is dropped.
void CsvStream::append(const char* data, std::size_t size) {
  if (size == 0) return;  // nothing may be mapped yet
  const std::size_t needed = text_size_ + size;
  if (needed > text_capacity_) {
    constexpr std::size_t kPage = 4096;
    std::size_t grown = std::max({needed, text_capacity_ * 2, std::size_t{64} << 10});
    grown = (grown + kPage - 1) / kPage * kPage;
    void* mapped =
        text_ ? ::mremap(text_, text_capacity_, grown, MREMAP_MAYMOVE)
              : ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    text_ = static_cast<char*>(mapped);
    text_capacity_ = grown;
  }
  std::memcpy(text_ + text_size_, data, size);
  text_size_ = needed;
}

void CsvStream::end_field() {
  field_ends_.push_back(static_cast<std::uint32_t>(text_size_));
  field_start_ = text_size_;
}

void CsvStream::end_record() {
  end_field();
  ++records_;
  line_begun_ = false;
}

// The quote's position in characters after the marks; the bytes before it are read
// again to count them, since only a failing file needs the count.
CsvStreamError CsvStream::quote_error(std::size_t pos) {
  const std::uint64_t quote = at(pos);
  std::uint64_t continuations = 0;
  for (std::uint64_t from = start_; from < quote;) {
    auto got =
        read_at(from, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, quote - from)));
    if (!got) return got.error();
    const std::string_view part = got->substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(got->size(), quote - from)));
    if (part.empty()) break;
    for (const char c : part) continuations += (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    from += part.size();
  }
  return CsvStreamError{CsvStreamError::Kind::Format, 0,
                        "a quote in the middle of a field, at character " +
                            std::to_string(quote - start_ - continuations)};
}

std::expected<bool, CsvStreamError> CsvStream::next() {
  if (error_) return std::unexpected(*error_);
  if (!begun_) {
    if (auto begun = begin(); !begun) return fail(begun.error());
  }
  text_size_ = 0;
  field_ends_.clear();
  field_start_ = 0;
  auto parsed = parse();
  if (parsed) return parsed;
  // A bound is refused at once; a misplaced quote gives way to a byte that is not
  // UTF-8 anywhere in the file.
  if (parsed.error().kind == CsvStreamError::Kind::Format) {
    while (!at_end_) {
      auto more = fill();
      if (!more) return fail(more.error());
    }
  }
  return fail(parsed.error());
}

std::expected<bool, CsvStreamError> CsvStream::parse() {
  auto too_long = [&] {
    return std::unexpected(CsvStreamError{CsvStreamError::Kind::Bound, 0,
                                          csv_line_too_long(records_ + 1, line_limit_)});
  };
  for (;;) {
    if (pos_ == chunk_.size()) {
      if (!at_end_) {
        if (line_begun_ && offset_ - record_begin_ > line_limit_) return too_long();
        if (auto more = fill(); !more) return std::unexpected(more.error());
        continue;
      }
      if (state_ == State::Quoted) {
        return std::unexpected(
            CsvStreamError{CsvStreamError::Kind::Format, 0, "the file ends inside a quoted value"});
      }
      if (state_ == State::QuoteInQuotes) state_ = State::Unquoted;
      if (line_begun_ || !field_ends_.empty()) {
        end_record();
        state_ = State::FieldStart;
        return true;
      }
      return false;
    }
    const char* data = chunk_.data();
    const std::size_t n = chunk_.size();
    std::size_t p = pos_;
    while (p < n) {
      switch (state_) {
        case State::AfterCr:
          if (data[p] == '\n') ++p;
          state_ = State::FieldStart;
          record_begin_ = at(p);
          break;
        case State::Quoted: {
          const auto* quote = static_cast<const char*>(std::memchr(data + p, '"', n - p));
          const std::size_t end = quote ? static_cast<std::size_t>(quote - data) : n;
          if (at(end) - record_begin_ > line_limit_) return too_long();
          append(data + p, end - p);
          p = end;
          if (quote) {
            ++p;
            state_ = State::QuoteInQuotes;
          }
          break;
        }
        case State::QuoteInQuotes:
          if (data[p] == '"') {
            append(data + p, 1);
            ++p;
            state_ = State::Quoted;
          } else {
            state_ = State::Unquoted;  // that was the closing quote
          }
          break;
        case State::FieldStart:
        case State::Unquoted: {
          const std::size_t end = static_cast<std::size_t>(
              next_special(data + p, data + n, delimiter_, classes_) - data);
          if (end > p) {
            if (at(end) - record_begin_ > line_limit_) return too_long();
            append(data + p, end - p);
            line_begun_ = true;
            state_ = State::Unquoted;
            p = end;
            if (p == n) break;
          }
          const char c = data[p];
          switch (classes_[static_cast<unsigned char>(c)]) {
            case kQuote:
              if (text_size_ != field_start_) {
                pos_ = p;
                return std::unexpected(quote_error(p));
              }
              state_ = State::Quoted;
              line_begun_ = true;
              ++p;
              break;
            case kDelimiter:
              end_field();
              if (field_ends_.size() >= kCsvFieldLimit) {
                return std::unexpected(CsvStreamError{CsvStreamError::Kind::Bound, 0,
                                                      csv_line_too_wide(records_ + 1)});
              }
              line_begun_ = true;
              state_ = State::FieldStart;
              ++p;
              break;
            default: {  // a line end
              ++p;
              const State after = c == '\r' ? State::AfterCr : State::FieldStart;
              if (!line_begun_ && field_ends_.empty()) {
                state_ = after;
                record_begin_ = at(p);
                break;
              }
              end_record();
              state_ = after;
              record_begin_ = at(p);
              pos_ = p;
              return true;
            }
          }
          break;
        }
      }
    }
    pos_ = p;
  }
}

}  // namespace corv::db
