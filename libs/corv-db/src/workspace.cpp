/*
 * Saves and loads a workspace, a list of database paths and saved queries, as a JSON part inside a
 * package file. Writing builds the JSON with nlohmann's ordered_json and stamps a manifest with
 * the save time, and paths holding U+FFFD are dropped and counted. Reading streams the part's
 * bytes through LossyPieces, which yields UTF-8 text a piece at a time. Cursor buffers those
 * pieces and tracks line and column. RecordReader parses that text in one strict pass, stopping at
 * the first error with a message naming where reading stopped.
 */
#include "corv/db/workspace.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>

#include "corv/container/package.hpp"
#include "corv/db/timestamps.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

// Each object or array opened through enter counts one level, so a 129th level open at once fails
// with "recursion limit exceeded".
constexpr int kMostDepth = 128;

// The record's text as it comes, a piece at a time, so a long text is never held
// whole; it counts lines and columns for the messages as it goes.
class Cursor {
 public:
  // The next piece of the text; an empty one once there is no more.
  using More = std::function<std::string_view()>;
  // more is called only when the buffer runs short, and an empty answer is taken as the end of the
  // text.
  explicit Cursor(More more) : more_(std::move(more)) {}

  // Not const, because it may call more to refill the buffer before answering.
  bool at_end() { return !ready(1); }
  // Valid only after at_end or ready has answered that a byte is there.
  char peek() const { return buffer_[at_]; }  // only when not at the end
  // Lines count from 1 and columns restart at 0 after a newline. Columns count bytes, so a
  // two-byte character advances the column by two.
  char take() {
    last_ = buffer_[at_++];
    if (last_ == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    return last_;
  }
  // The bytes from here that need no look of their own inside a string: none of them a
  // quote, a backslash or a control character; only from what is at hand.
  std::string_view take_plain() {
    // Looks only at bytes already buffered and never refills, so the run may stop at the end of
    // the buffer; the caller reads on. The returned view points into buffer_ and is valid only
    // until the next refill moves the buffer.
    const std::size_t from = at_;
    // Eight bytes at a look while none of them is one to stop at.
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // XOR turns each byte equal to b into zero, and the subtract-and-mask test sets a high bit
    // when some byte of the word is zero.
    const auto has_byte = [](std::uint64_t word, unsigned char b) {
      const std::uint64_t x = word ^ (kOnes * b);
      return ((x - kOnes) & ~x & kHighs) != 0;
    };
    while (at_ + 8 <= buffer_.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, buffer_.data() + at_, 8);
      // A byte below 0x20 borrows when 0x20 is subtracted from it. A hit in either test only ends
      // the fast loop, and the byte loop below decides exactly where to stop.
      const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
      if (control || has_byte(word, '"') || has_byte(word, '\\')) break;
      at_ += 8;
    }
    while (at_ < buffer_.size()) {
      const auto c = static_cast<unsigned char>(buffer_[at_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++at_;
    }
    // No newline can be in a plain run, since a newline is a control byte, so adding the byte
    // count to the column keeps the position right.
    if (at_ > from) {
      column_ += at_ - from;
      last_ = buffer_[at_ - 1];
    }
    return std::string_view(buffer_).substr(from, at_ - from);
  }
  bool next_are(char a, char b) { return ready(2) && buffer_[at_] == a && buffer_[at_ + 1] == b; }
  char last() const { return last_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

 private:
  // Drops the bytes already taken before appending a piece, so the buffer holds only unread text.
  // Once an empty piece has been seen, ended_ stays set and more is never called again.
  bool ready(std::size_t n) {
    while (buffer_.size() - at_ < n) {
      if (ended_) return false;
      const std::string_view piece = more_();
      if (piece.empty()) {
        ended_ = true;
        continue;
      }
      buffer_.erase(0, at_);
      at_ = 0;
      buffer_.append(piece);
    }
    return true;
  }

  More more_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool ended_ = false;
  char last_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
};

// Reads the record the way a strict, typed JSON reader does: one pass, the first
// broken rule ends it, every message ending with where reading stopped. Only what the
// record holds is kept: any other member is read past without being built.
class RecordReader {
 public:
  explicit RecordReader(Cursor::More more) : cur_(std::move(more)) {}

  // After the record only whitespace may follow. The first other byte is taken so that the message
  // points just past it.
  std::expected<Workspace, std::string> read() {
    auto workspace = read_workspace();
    if (!workspace) return std::unexpected(failure_);
    skip_space();
    if (!cur_.at_end()) {
      cur_.take();
      return std::unexpected(fail("trailing characters"));
    }
    return std::move(*workspace);
  }

 private:
  // The position is the one after the last byte taken, which is why many callers take the
  // offending byte before failing. failure_ keeps the message for read to return.
  std::string fail(const std::string& message) {
    failure_ = message + " at line " + std::to_string(cur_.line()) + " column " +
               std::to_string(cur_.column());
    return failure_;
  }

  void skip_space() {
    while (!cur_.at_end() && (cur_.peek() == ' ' || cur_.peek() == '\t' || cur_.peek() == '\n' ||
                              cur_.peek() == '\r')) {
      cur_.take();
    }
  }
  bool at_end() { return cur_.at_end(); }
  char peek() const { return cur_.peek(); }

  // depth_ is lowered only where a container closes cleanly; after a failure it stays raised, and
  // reading has stopped anyway.
  bool enter() {
    if (++depth_ > kMostDepth) {
      fail("recursion limit exceeded");
      return false;
    }
    return true;
  }

  // A string after its opening quote; its text goes to `out`, or nowhere, and only up to
  // `most` bytes of it.
  bool read_string(std::string* out, std::size_t most = std::string::npos) {
    // Bytes past most are still read but dropped, so the whole string is consumed even when only
    // its start is kept.
    const auto add = [out, most](char c) {
      if (out != nullptr && out->size() < most) *out += c;
    };
    for (;;) {
      if (at_end()) {
        fail("EOF while parsing a string");
        return false;
      }
      // The plain run up to the next quote, escape or control character, at once.
      const std::string_view plain = cur_.take_plain();
      // The plain run is cut so that out never grows past most from this append.
      if (out != nullptr && out->size() < most)
        out->append(plain.substr(0, std::min(plain.size(), most - out->size())));
      // at_end refills here. If the text has ended, the loop top reports EOF; otherwise the next
      // byte is taken singly, and a plain one goes through add.
      if (at_end()) continue;
      const char c = cur_.take();
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("control character (\\u0000-\\u001F) found while parsing a string");
        return false;
      }
      if (c != '\\') {
        add(c);
        continue;
      }
      if (at_end()) {
        fail("EOF while parsing a string");
        return false;
      }
      const char e = cur_.take();
      switch (e) {
        case '"': add('"'); break;
        case '\\': add('\\'); break;
        case '/': add('/'); break;
        case 'b': add('\b'); break;
        case 'f': add('\f'); break;
        case 'n': add('\n'); break;
        case 'r': add('\r'); break;
        case 't': add('\t'); break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) return false;
          char32_t cp = *unit;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (cur_.next_are('\\', 'u')) {
              cur_.take();
              cur_.take();
              auto low = read_hex4();
              if (!low) return false;
              if (*low < 0xDC00 || *low > 0xDFFF) {
                fail("lone leading surrogate in hex escape");
                return false;
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              fail("lone leading surrogate in hex escape");
              return false;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail("lone leading surrogate in hex escape");
            return false;
          }
          if (out != nullptr && out->size() < most) corv::text::append_utf8(*out, cp);
          break;
        }
        default: fail("invalid escape"); return false;
      }
    }
  }

  // Reads exactly four hex digits in either case, so "00e9" gives 0xE9. Anything else fails
  // "invalid escape" once that byte is taken.
  std::optional<char32_t> read_hex4() {
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        fail("EOF while parsing a string");
        return std::nullopt;
      }
      const char c = cur_.take();
      int d = -1;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      if (d < 0) {
        fail("invalid escape");
        return std::nullopt;
      }
      v = v * 16 + static_cast<char32_t>(d);
    }
    return v;
  }

  // Matches the word byte by byte: "tru" at the end fails with EOF, and "trux" fails "expected
  // ident" after x is taken.
  bool literal(std::string_view word) {
    for (const char c : word) {
      if (at_end()) {
        fail("EOF while parsing a value");
        return false;
      }
      if (cur_.take() != c) {
        fail("expected ident");
        return false;
      }
    }
    return true;
  }

  // A number's text, and how a type error names it; with `describe` off it is only
  // read past, and answers an empty text.
  std::optional<std::string> read_number(bool describe) {
    std::string number;
    const auto advance = [&] {
      const char c = cur_.take();
      if (describe) number += c;
    };
    // Follows the JSON number shape: an optional minus, digits, an optional fraction and an
    // optional exponent. A point or an exponent must be followed by digits.
    if (peek() == '-') advance();
    auto digits = [&] {
      bool any = false;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        advance();
        any = true;
      }
      return any;
    };
    if (at_end() || !(peek() >= '0' && peek() <= '9')) {
      if (at_end())
        fail("EOF while parsing a value");
      else
        fail("invalid number");
      return std::nullopt;
    }
    digits();
    bool real = false;
    if (!at_end() && peek() == '.') {
      advance();
      real = true;
      if (!digits()) {
        fail(at_end() ? "EOF while parsing a value" : "invalid number");
        return std::nullopt;
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      real = true;
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (!digits()) {
        fail(at_end() ? "EOF while parsing a value" : "invalid number");
        return std::nullopt;
      }
    }
    // The empty text is still an engaged optional, which callers read as success.
    if (!describe) return std::string();
    // Integer text is tried as int64 and then as uint64, so 18446744073709551615 is still
    // described as an integer, and anything larger falls through to a double.
    if (!real) {
      std::int64_t i = 0;
      std::uint64_t u = 0;
      if (std::from_chars(number.data(), number.data() + number.size(), i).ec == std::errc()) {
        return "integer `" + std::to_string(i) + "`";
      }
      if (std::from_chars(number.data(), number.data() + number.size(), u).ec == std::errc()) {
        return "integer `" + std::to_string(u) + "`";
      }
    }
    double d = 0;
    std::from_chars(number.data(), number.data() + number.size(), d);
    char buffer[400];
    // The double is written in fixed form, so "1e2" is described as floating point `100`.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed).ptr;
    return "floating point `" + std::string(buffer, end) + "`";
  }

  // Reads any value and answers how a type error names it ("map", "sequence", ...);
  // with `describe` off nothing of it is kept and the answer is only a success.
  std::optional<std::string> skip_value(bool describe) {
    skip_space();
    if (at_end()) {
      fail("EOF while parsing a value");
      return std::nullopt;
    }
    const char c = peek();
    // With describe set, the string is read whole so the message can quote it.
    if (c == '"') {
      cur_.take();
      if (!describe) return read_string(nullptr) ? std::optional<std::string>("") : std::nullopt;
      std::string text;
      if (!read_string(&text)) return std::nullopt;
      return "string \"" + text + "\"";
    }
    // The members are skipped with describe off, so only the outer container is named, as "map" or
    // "sequence".
    if (c == '{' || c == '[') {
      cur_.take();
      if (!enter()) return std::nullopt;
      const char close = c == '{' ? '}' : ']';
      bool first = true;
      for (;;) {
        skip_space();
        if (at_end()) {
          fail(c == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
          return std::nullopt;
        }
        // An empty container closes at once. After a comma, a close that follows is not taken
        // here: in an array it fails "expected value", and in an object it fails "key must be a
        // string".
        if (peek() == close && first) {
          cur_.take();
          break;
        }
        if (!first) {
          if (peek() == close) {
            cur_.take();
            break;
          }
          if (peek() != ',') {
            cur_.take();
            fail(c == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
            return std::nullopt;
          }
          cur_.take();
          skip_space();
        }
        first = false;
        if (c == '{') {
          if (at_end()) {
            fail("EOF while parsing an object");
            return std::nullopt;
          }
          if (peek() != '"') {
            cur_.take();
            fail("key must be a string");
            return std::nullopt;
          }
          cur_.take();
          if (!read_string(nullptr)) return std::nullopt;
          skip_space();
          if (at_end() || peek() != ':') {
            if (at_end())
              fail("EOF while parsing an object");
            else {
              cur_.take();
              fail("expected `:`");
            }
            return std::nullopt;
          }
          cur_.take();
        }
        // Values are skipped recursively, and the nesting stays bounded by enter.
        if (!skip_value(false)) return std::nullopt;
      }
      --depth_;
      return std::string(c == '{' ? "map" : "sequence");
    }
    if (c == 't')
      return literal("true") ? std::optional<std::string>("boolean `true`") : std::nullopt;
    if (c == 'f')
      return literal("false") ? std::optional<std::string>("boolean `false`") : std::nullopt;
    if (c == 'n') return literal("null") ? std::optional<std::string>("null") : std::nullopt;
    if (c == '-' || (c >= '0' && c <= '9')) return read_number(describe);
    // The unexpected byte is taken so the message points just past it.
    cur_.take();
    fail("expected value");
    return std::nullopt;
  }

  // Reads the whole wrong value first so the message can name it, as in "invalid type: integer
  // `5`, expected a sequence". The message then points after that value.
  bool wrong_type(const std::string& wanted) {
    auto found = skip_value(true);
    if (!found) return false;
    fail("invalid type: " + *found + ", expected " + wanted);
    return false;
  }

  // A JSON array, its elements read by `element`.
  template <class Element>
  bool read_sequence(Element element) {
    skip_space();
    if (at_end()) {
      fail("EOF while parsing a value");
      return false;
    }
    // Anything but an array is read in full and reported as the wrong type.
    if (peek() != '[') return wrong_type("a sequence");
    cur_.take();
    if (!enter()) return false;
    bool first = true;
    for (;;) {
      skip_space();
      if (at_end()) {
        fail("EOF while parsing a list");
        return false;
      }
      if (peek() == ']') {
        if (!first && cur_.last() == ',') {
          cur_.take();
          fail("trailing comma");
          return false;
        }
        cur_.take();
        break;
      }
      if (!first) {
        if (peek() != ',') {
          cur_.take();
          fail("expected `,` or `]`");
          return false;
        }
        cur_.take();
        skip_space();
        // "[1, ]" is refused as a trailing comma once the closing bracket is taken.
        if (!at_end() && peek() == ']') {
          cur_.take();
          fail("trailing comma");
          return false;
        }
      }
      first = false;
      if (!element()) return false;
    }
    --depth_;
    return true;
  }

  // into is left untouched unless the whole string reads.
  bool read_text(std::string& into) {
    skip_space();
    if (at_end()) {
      fail("EOF while parsing a value");
      return false;
    }
    if (peek() != '"') return wrong_type("a string");
    cur_.take();
    std::string text;
    if (!read_string(&text)) return false;
    into = std::move(text);
    return true;
  }

  // A record of two named fields, as an object or as an array of its values.
  template <class First, class Second>
  bool read_record(const char* name, const char* first_key, First first, const char* second_key,
                   Second second) {
    skip_space();
    if (at_end()) {
      fail("EOF while parsing a value");
      return false;
    }
    const std::string wanted = std::string("struct ") + name;
    // The array form takes the fields by position, first then second. ["a"] fails with "invalid
    // length 1, expected struct … with 2 elements".
    if (peek() == '[') {
      cur_.take();
      if (!enter()) return false;
      int count = 0;
      for (;;) {
        skip_space();
        if (at_end()) {
          fail("EOF while parsing a list");
          return false;
        }
        if (peek() == ']') {
          cur_.take();
          if (count < 2) {
            fail("invalid length " + std::to_string(count) + ", expected " + wanted +
                 " with 2 elements");
            return false;
          }
          break;
        }
        if (count > 0) {
          if (peek() != ',') {
            cur_.take();
            fail("expected `,` or `]`");
            return false;
          }
          cur_.take();
        }
        // A third element fails "trailing characters", so ["a", "b", "c"] and ["a", "b",] are both
        // refused here.
        if (count == 2) {
          fail("trailing characters");
          return false;
        }
        if (!(count == 0 ? first() : second())) return false;
        ++count;
      }
      --depth_;
      return true;
    }
    if (peek() != '{') return wrong_type(wanted);
    cur_.take();
    if (!enter()) return false;
    // In the object form, fields may come in any order. Unknown keys are skipped, a repeated field
    // is refused, and both fields are required.
    bool seen_first = false, seen_second = false, any = false;
    for (;;) {
      skip_space();
      if (at_end()) {
        fail("EOF while parsing an object");
        return false;
      }
      if (peek() == '}' && !any) {
        cur_.take();
        break;
      }
      if (any) {
        if (peek() == '}') {
          cur_.take();
          break;
        }
        if (peek() != ',') {
          cur_.take();
          fail("expected `,` or `}`");
          return false;
        }
        cur_.take();
        skip_space();
        if (at_end()) {
          fail("EOF while parsing a value");
          return false;
        }
        // {"a": 1,} is refused as a trailing comma.
        if (peek() == '}') {
          cur_.take();
          fail("trailing comma");
          return false;
        }
      }
      any = true;
      if (peek() != '"') {
        cur_.take();
        fail("key must be a string");
        return false;
      }
      cur_.take();
      // Longer than any field's name, so a long key is never built whole.
      constexpr std::size_t kLongestKey = 64;
      // A key longer than 64 bytes is kept as its first 64 bytes; that prefix matches neither
      // field here, so the member is skipped as unknown.
      std::optional<std::string> key(std::in_place);
      if (!read_string(&*key, kLongestKey)) return false;
      // A repeated field is refused as soon as its key is read.
      if ((*key == first_key && seen_first) || (*key == second_key && seen_second)) {
        fail("duplicate field `" + *key + "`");
        return false;
      }
      skip_space();
      if (at_end()) {
        fail("EOF while parsing an object");
        return false;
      }
      if (peek() != ':') {
        cur_.take();
        fail("expected `:`");
        return false;
      }
      cur_.take();
      if (*key == first_key) {
        seen_first = true;
        if (!first()) return false;
      } else if (*key == second_key) {
        seen_second = true;
        if (!second()) return false;
      } else if (!skip_value(false)) {
        return false;
      }
    }
    --depth_;
    // Missing fields are reported only after the whole object is read, the first field before the
    // second.
    if (!seen_first) {
      fail(std::string("missing field `") + first_key + "`");
      return false;
    }
    if (!seen_second) {
      fail(std::string("missing field `") + second_key + "`");
      return false;
    }
    return true;
  }

  // A saved query is read with the same read_record, so it may be {"title": …, "sql": …} or
  // ["title", "sql"].
  std::optional<Workspace> read_workspace() {
    Workspace w;
    const bool ok = read_record(
        "Workspace", "databases",
        [&] {
          w.databases.clear();
          return read_sequence([&] {
            std::string path;
            if (!read_text(path)) return false;
            w.databases.push_back(std::move(path));
            return true;
          });
        },
        "queries",
        [&] {
          w.queries.clear();
          return read_sequence([&] {
            // Each query starts empty, and a failed one is never pushed.
            SavedQuery q;
            if (!read_record(
                    "SavedQuery", "title", [&] { return read_text(q.title); }, "sql",
                    [&] { return read_text(q.sql); })) {
              return false;
            }
            w.queries.push_back(std::move(q));
            return true;
          });
        });
    if (!ok) return std::nullopt;
    return w;
  }

  Cursor cur_;
  int depth_ = 0;
  std::string failure_;
};

// Where a text may be cut without parting a sequence of UTF-8 that its last bytes begin.
std::size_t whole_sequences(std::string_view bytes) {
  // Only the last four bytes are examined. Ending in E2 82, two bytes of a three-byte sequence,
  // answers size - 2; ending in E2 82 AC answers size.
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto b = static_cast<unsigned char>(bytes[size - back]);
    if ((b & 0xC0) == 0x80) continue;
    // An ASCII byte ends no sequence, so everything may be cut at the end.
    if (b < 0xC0) return size;
    const std::size_t needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return back < needed ? size - back : size;
  }
  return size;
}

// A part's bytes as text, a piece at a time: bytes that are not UTF-8 read as U+FFFD,
// exactly as in the whole text, a sequence cut between two pieces being joined first.
class LossyPieces {
 public:
  // Keeps a reference, so the PartBytes must outlive this object.
  explicit LossyPieces(container::PartBytes& bytes) : bytes_(bytes) {}

  // The next piece, or an empty one at the end (or once the part cannot be read, which
  // the package reader answers itself).
  std::string_view next() {
    // Between calls, carry_ holds at most the start of a sequence that was cut off at the end of a
    // piece.
    while (!ended_) {
      auto piece = bytes_.next();
      // At the end, leftover bytes become U+FFFD, as they would in the whole text. With nothing
      // left over, the empty answer tells the Cursor that the text has ended.
      if (!piece || piece->empty()) {
        ended_ = true;
        text_ = corv::text::lossy_utf8(carry_);
        return text_;
      }
      carry_.append(*piece);
      const std::size_t cut = whole_sequences(carry_);
      const std::string_view whole = std::string_view(carry_).substr(0, cut);
      // Valid text, the usual case, is copied into the buffer already there.
      if (corv::text::is_valid_utf8(whole))
        text_.assign(whole);
      else
        text_ = corv::text::lossy_utf8(whole);
      carry_.erase(0, cut);
      // A piece that gives no whole text, such as the first byte of a sequence alone, must not
      // return empty, because the Cursor would take that as the end. More is read instead.
      if (!text_.empty()) return text_;
    }
    return {};
  }

 private:
  container::PartBytes& bytes_;
  std::string carry_;
  std::string text_;
  bool ended_ = false;
};

// Trims the text and allows a single leading '+', so " +42 " gives 42 while "+-5", "++5", "12x"
// and out-of-range values give nothing.
std::optional<std::int64_t> signed_seconds(std::string_view text) {
  text = corv::text::trim(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // The '+' is stripped by hand, since from_chars would refuse it, and any sign after it is
    // refused.
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// ordered_json keeps databases before queries and title before sql. The dump uses an indent of 2
// and keeps non-ASCII as UTF-8, and invalid UTF-8 is replaced rather than raising an exception.
std::string workspace_json(const Workspace& workspace) {
  nlohmann::ordered_json record;
  record["databases"] = nlohmann::ordered_json::array();
  for (const auto& path : workspace.databases) record["databases"].push_back(path);
  record["queries"] = nlohmann::ordered_json::array();
  for (const auto& q : workspace.queries) {
    nlohmann::ordered_json query;
    query["title"] = q.title;
    query["sql"] = q.sql;
    record["queries"].push_back(std::move(query));
  }
  return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The whole text is given as one piece and then an empty one, which the Cursor reads as the end;
// an empty text fails at once with EOF.
std::expected<Workspace, std::string> read_workspace_json(std::string_view text) {
  bool given = false;
  return RecordReader([&]() -> std::string_view {
           if (given) return {};
           given = true;
           return text;
         })
      .read();
}

void add_save_stamp(nlohmann::json& manifest, std::string_view generator,
                    std::optional<std::string_view> saver, std::string_view modified) {
  // A manifest that is not an object is left unchanged.
  if (!manifest.is_object()) return;
  manifest["generator"] = std::string(generator);
  manifest["modified"] = std::string(modified);
  nlohmann::json last = nlohmann::json::object();
  // "by" is written only for a non-blank saver, and lastSaved is replaced whole on each call.
  if (saver && !corv::text::trim(*saver).empty()) last["by"] = std::string(*saver);
  last["at"] = std::string(modified);
  manifest["lastSaved"] = std::move(last);
}

nlohmann::json workspace_manifest(std::string_view saved, std::string_view generator,
                                  std::optional<std::string_view> saver) {
  nlohmann::json manifest = nlohmann::json::object();
  manifest["type"] = "workspace";
  manifest["application"] = "Quillet";
  manifest["version"] = 1;
  manifest["saved"] = std::string(saved);
  // saved is stored as given. When it reads as whole seconds, the modified stamp is taken from it,
  // so "0" gives 1970-01-01T00:00:00Z; otherwise the current time is used.
  const auto seconds = signed_seconds(saved);
  add_save_stamp(manifest, generator, saver,
                 seconds ? timestamp_of_seconds(*seconds) : timestamp_now());
  return manifest;
}

std::expected<WrittenWorkspace, std::string> write_workspace_file(
    std::string_view path, const std::vector<std::string>& databases,
    const std::vector<SavedQuery>& queries, std::string_view saved, std::string_view generator,
    std::optional<std::string_view> saver, std::span<const posix::HeldName> held) {
  Workspace record;
  std::uint64_t dropped = 0;
  // A path holding U+FFFD is counted in dropped and not written. Queries are written as given.
  for (const auto& text : databases) {
    if (text.find(corv::text::kReplacementCharacter) != std::string::npos) {
      ++dropped;
    } else {
      record.databases.push_back(text);
    }
  }
  record.queries = queries;
  const container::PartMap text_parts = {{std::string(kWorkspacePart), workspace_json(record)}};
  auto written = container::write_package(
      path, kWorkspaceMediaType, workspace_manifest(saved, generator, saver), text_parts, {}, held);
  if (!written) return std::unexpected(written.error());
  // Reports how many paths were written and how many were dropped.
  return WrittenWorkspace{*written, record.databases.size(), dropped};
}

std::expected<ReadWorkspace, std::string> read_workspace_file(std::string_view path) {
  // The record is read as it unpacks, and the other parts are only checked: nothing of
  // them is needed.
  std::optional<std::expected<Workspace, std::string>> record;
  // record stays empty unless the callback runs for the part named kWorkspacePart.
  auto contents = container::read_package(
      path, [](std::string_view) { return false; }, kWorkspacePart,
      [&record](container::PartBytes& bytes) {
        LossyPieces text(bytes);
        record = RecordReader([&text] { return text.next(); }).read();
      });
  if (!contents) return std::unexpected(contents.error());
  // Only a package error is an error. A missing or unreadable record comes back as an empty
  // workspace with a message.
  if (!record) return ReadWorkspace{{}, "that file holds no workspace"};
  if (!*record) return ReadWorkspace{{}, "the workspace could not be read: " + record->error()};
  return ReadWorkspace{std::move(**record), std::nullopt};
}

}  // namespace corv::db
