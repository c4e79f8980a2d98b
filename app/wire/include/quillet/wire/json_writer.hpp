#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::wire {

// Streams compact JSON into one string. Commas are placed automatically; keys and
// values are written in the order the caller gives them, so a record's writer fixes
// its field order. Never throws beyond allocation failure.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void unsigned_integer(unsigned __int128 value);
  // Shortest form that reads back; whole numbers keep ".0"; NaN and infinities as null.
  void real(double value);
  // Invalid UTF-8 is written as U+FFFD.
  void string(std::string_view text);
  // A value that is already JSON text.
  void raw(std::string_view json);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  // A place in the text to come back to: `rewind` drops all written after it. Only
  // within the container open at the mark.
  struct Mark {
    std::size_t size = 0;
    std::size_t depth = 0;
    unsigned char needs_comma = 0;
    bool after_key = false;
  };
  Mark mark() const;
  void rewind(const Mark& mark);

  // Room for about `bytes` more, so a large answer grows its buffer once rather
  // than through a long chain of copies.
  void reserve(std::size_t bytes) { out_.reserve(out_.size() + bytes); }

  std::string& buffer() { return out_; }

 private:
  void before_value();

  std::string& out_;
  // One entry per open container: whether the next element needs a comma first.
  std::vector<unsigned char> needs_comma_;
  bool after_key_ = false;
};

// Appends text as a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view text);
// Appends a real as the writer does (null when not finite).
void append_json_real(std::string& out, double value);

}  // namespace quillet::wire
