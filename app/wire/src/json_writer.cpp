/*
 * Writes JSON text into a string. Strings are escaped, with ill-formed UTF-8 replaced. Reals use a
 * shortest round-trip layout that always marks them as reals, and non-finite reals become null.
 * JsonWriter keeps one comma flag per open object or array plus an after-key flag, so callers emit
 * keys, values and brackets in order and commas appear by themselves; mark and rewind drop text
 * written after a saved point.
 */
#include "quillet/wire/json_writer.hpp"

#include "corv/text/utf8.hpp"
#include "quillet/wire/decimal.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace quillet::wire {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Formats a finite double as the shortest text that reads back, in JavaScript's
// layout (plain between 1e-7 and 1e21, exponent with its sign outside), keeping a
// ".0" on whole numbers so a real never reads as an integer.
void append_real(std::string& out, double value) {
  // Zero keeps its sign: -0.0 is written as "-0.0".
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Most reals (a map's coordinates) lie where the layout is plain: there the plain
  // shortest form is already the text, and is written as it comes. Toward 2^53 a plain
  // form would give every digit of the whole number rather than the shortest.
  if (const double magnitude = std::fabs(value); magnitude >= 1e-6 && magnitude < 1e15) {
    std::array<char, 32> plain{};
    // to_chars with no format picks the shorter of fixed and scientific, so some in-range values
    // still come back with an exponent; those fall through to the layout below.
    const auto res = std::to_chars(plain.data(), plain.data() + plain.size(), value);
    const std::string_view text(plain.data(), static_cast<std::size_t>(res.ptr - plain.data()));
    if (text.find('e') == std::string_view::npos) {
      out += text;
      if (text.find('.') == std::string_view::npos) out += ".0";
      return;
    }
  }
  const ShortestDigits sd = shortest_digits(value);
  const std::string_view digits = sd.digits();
  const int len = static_cast<int>(digits.size());
  const int n = sd.point;

  if (std::signbit(value)) out += '-';
  // Whole numbers up to 21 digits: 1e20 has digits 1 and point 21, giving a 1, twenty zeros, then
  // ".0". 1e21 has point 22 and goes to exponent form as 1e+21.
  if (len <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - len), '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += (n - 1 >= 0) ? '+' : '-';
    std::array<char, 8> exp_buf{};
    // The exponent is point minus one, written without leading zeros: point -6 gives e-7.
    const auto er = std::to_chars(exp_buf.data(), exp_buf.data() + exp_buf.size(), std::abs(n - 1));
    out.append(exp_buf.data(), er.ptr);
  }
}

}  // namespace

// Bytes 0x20 to 0x7F other than quote and backslash, and well-formed UTF-8 sequences, are copied
// in runs, so DEL goes out unescaped.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the longest run that needs no escaping in one go.
    std::size_t run = i;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++run;
      } else if (c >= 0x80) {
        const corv::text::Utf8Step step = corv::text::utf8_step(text.substr(run));
        if (!step.valid) break;
        run += step.length;
      } else {
        break;
      }
    }
    out.append(text, i, run - i);
    i = run;
    if (i == text.size()) break;

    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A byte that starts an ill-formed sequence becomes the replacement character, and the bytes
      // that utf8_step counts for it are skipped.
      out += corv::text::kReplacementCharacter;
      i += corv::text::utf8_step(text.substr(i)).length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
    ++i;
  }
  out += '"';
}

void append_json_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
  } else {
    append_real(out, value);
  }
}

// After a key, the value follows the colon directly. Otherwise every element of an open container
// except its first gets a comma before it, and top-level values get none.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!needs_comma_.empty()) {
    if (needs_comma_.back()) out_ += ',';
    needs_comma_.back() = 1;
  }
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
  before_value();
  std::array<char, 24> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out_.append(buf.data(), res.ptr);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  std::array<char, 24> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out_.append(buf.data(), res.ptr);
}

// Digits are filled from the end of the buffer; 2^128 has 39 digits, so 40 bytes suffice.
void JsonWriter::unsigned_integer(unsigned __int128 value) {
  before_value();
  std::array<char, 40> buf{};
  std::size_t pos = buf.size();
  do {
    buf[--pos] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out_.append(buf.data() + pos, buf.size() - pos);
}

void JsonWriter::real(double value) {
  before_value();
  append_json_real(out_, value);
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

// The text counts as one whole value for comma placement, even when it is empty.
void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  needs_comma_.push_back(0);
}

// Closing skips before_value, so no comma comes before the bracket. Every begin needs a matching
// end, because this pops the flag stack.
void JsonWriter::end_object() {
  out_ += '}';
  needs_comma_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  needs_comma_.push_back(0);
}

void JsonWriter::end_array() {
  out_ += ']';
  needs_comma_.pop_back();
}

// Captures the output length, the nesting depth, the innermost comma flag and the after-key flag;
// rewind cuts the output back to that length and restores the flags.
JsonWriter::Mark JsonWriter::mark() const {
  return {out_.size(), needs_comma_.size(),
          needs_comma_.empty() ? static_cast<unsigned char>(0) : needs_comma_.back(), after_key_};
}

void JsonWriter::rewind(const Mark& mark) {
  out_.resize(mark.size);
  needs_comma_.resize(mark.depth);
  if (!needs_comma_.empty()) needs_comma_.back() = mark.needs_comma;
  after_key_ = mark.after_key;
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
}

}  // namespace quillet::wire
