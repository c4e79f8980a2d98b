#include "quillet/wire/json_read.hpp"

#include "quillet/wire/decimal.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace quillet::wire {
namespace {

// Builds the value as nlohmann's own DOM parser does, with two differences: "-0"
// becomes the float -0.0 (the lexer reports it as the signed integer 0, which no
// other text produces), and nesting is bounded.
class BoundedDomParser {
 public:
  explicit BoundedDomParser(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) {
    if (v == 0) return dom_.number_float(-0.0, "-0");
    return dom_.number_integer(v);
  }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    reason_ = ex.what();
    return false;
  }

  const std::string& reason() const { return reason_; }

 private:
  bool enter() {
    if (++depth_ > kMaxJsonDepth) {
      reason_ = "nesting is deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t depth_ = 0;
  std::string reason_;
};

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
      hex_escape(static_cast<unsigned char>(text[i + 1]));  // C1 control
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::optional<Json> parse_json(std::string_view text, ParseFailure* failure) {
  Json root;
  BoundedDomParser handler(root);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &handler,
                                  nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    if (failure != nullptr) failure->reason = handler.reason();
    return std::nullopt;
  }
  return root;
}

std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0) return out + "0";
  const ShortestDigits sd = shortest_digits(value);
  const std::string_view digits = sd.digits();
  const int len = static_cast<int>(digits.size());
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
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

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
