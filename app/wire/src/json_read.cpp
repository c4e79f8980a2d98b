/*
 * Parses JSON text under a depth bound and builds the error texts that readers return, in fixed
 * wording such as: invalid type: string "x", expected a boolean. Numbers in these texts are
 * printed in plain decimal with no exponent, and reals keep a ".0". Strings have their control
 * characters escaped, so the message stays on one line. read_text and read_boolean pair a type
 * check with these texts.
 */
#include "quillet/wire/json_read.hpp"

#include "corv/json/bounded.hpp"
#include "quillet/wire/decimal.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace quillet::wire {
namespace {

void append_debug_escaped(std::string& out, std::string_view text) {
  auto hex_escape = [&](unsigned code) {
    std::array<char, 16> buf{'\\', 'u', '{'};
    auto res = std::to_chars(buf.data() + 3, buf.data() + buf.size() - 1, code, 16);
    *res.ptr++ = '}';
    out.append(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      hex_escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control is encoded as 0xC2 followed by the code point itself, so the second byte is
      // the value escaped, and both bytes are consumed.
      hex_escape(static_cast<unsigned char>(text[i + 1]));  // C1 control
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

// failure may be null, and it is written only when parsing fails.
std::optional<Json> parse_json(std::string_view text, ParseFailure* failure) {
  auto value = corv::json::read_bounded_explained(text, static_cast<int>(kMaxJsonDepth),
                                                  corv::json::NegativeZero::Float);
  if (!value) {
    if (failure != nullptr) {
      // A depth fault gets its own wording, naming kMaxJsonDepth; any other fault keeps the
      // reader's reason.
      failure->reason = value.error().fault == corv::json::ReadFault::TooDeep
                            ? "nesting is deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                            : value.error().reason;
    }
    return std::nullopt;
  }
  return std::move(*value);
}

// Never uses an exponent: 1.5e20 has digits 15 and point 21, and comes out as
// 150000000000000000000. The sign comes from signbit, so -0.0 gives "-0".
std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0) return out + "0";
  const ShortestDigits sd = shortest_digits(value);
  const std::string_view digits = sd.digits();
  const int len = static_cast<int>(digits.size());
  // The point is at or before the first digit: 0.00125 has point -2 and becomes "0.", then two
  // zeros, then 125.
  if (sd.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-sd.point), '0');
    out += digits;
  } else if (sd.point >= len) {
    out += digits;
    out.append(static_cast<std::size_t>(sd.point - len), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(sd.point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(sd.point));
  }
  return out;
}

std::string float_with_point(double value) {
  std::string text = plain_decimal(value);
  // Only finite values get ".0", so 100.0 reads "100.0" while NaN and inf stay bare.
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Names the JSON value's kind for an error message, and includes the value itself for scalars;
// arrays and objects are named by kind only.
std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_with_point(value.get<double>()) + "`";
    case Json::value_t::string: {
      std::string out = "string \"";
      append_debug_escaped(out, value.get_ref<const std::string&>());
      out += '"';
      return out;
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "unit";
  }
  return "unit";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += describe_unexpected(found);
  out += ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out += name;
  out += '`';
  return out;
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string out = "invalid length ";
  out += std::to_string(n);
  out += ", expected ";
  out += expected;
  return out;
}

std::expected<std::string, std::string> read_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> read_boolean(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

}  // namespace quillet::wire
