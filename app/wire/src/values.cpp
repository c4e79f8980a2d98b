/*
 * Converts database cells between their values and JSON. Writers emit {"type": name, "value":
 * content} and leave out "value" for Null. Readers accept a Literal either in that object form or
 * as a [name, content] array. Integers travel as JSON numbers only within ±(2^53 − 1), the range a
 * double holds exactly, and beyond it they are written, and must be sent, as decimal digits in a
 * string. Each reader returns std::expected, with the first fault it meets as the error text.
 */
#include "quillet/wire/values.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "corv/text/utf8.hpp"
#include "reading.hpp"

namespace quillet::wire {
namespace {

using corv::db::BlobSummary;
using corv::db::Literal;
using corv::db::Null;
using corv::db::Value;

// The largest integer a double holds together with all integers below it.
constexpr std::int64_t kSafeInteger = 9'007'199'254'740'991;  // 2^53 - 1
// Whole floats stop one short of the integer bound: the page's contract refuses
// the float 9007199254740991.0 while it takes the integer 9007199254740991.
constexpr double kLargestWholeFloat = 9'007'199'254'740'990.0;  // 2^53 - 2

// Indexed by the variant index in write_cell, so the order must follow Value's alternatives.
// Literal's four alternatives share the first four indices.
constexpr std::array<std::string_view, 5> kValueNames = {"Null", "Integer", "Real", "Text", "Blob"};
// Literal is Value without Blob: a blob never travels back.
constexpr std::array<std::string_view, 4> kLiteralNames = {"Null", "Integer", "Real", "Text"};

// Shows up after "expected" in refusals, for example "invalid type: null, expected adjacently
// tagged enum Literal".
constexpr std::string_view kLiteralExpectation = "adjacently tagged enum Literal";
constexpr std::string_view kIntegerExpectation = "a whole number, or its digits in a string";

template <class Integer>
std::string too_large_for_a_number(Integer n) {
  return std::to_string(n) + " is too large to send as a number; send its digits in a string";
}

std::string not_whole(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += "\" is not a whole number";
  return out;
}

// Same order as kLiteralNames, because tag_named casts the found index straight to Tag.
enum class Tag { Null, Integer, Real, Text };

std::expected<Tag, std::string> tag_named(std::string_view name) {
  auto index = reading::variant_index(name, kLiteralNames);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<Tag>(*index);
}

// The tag of the object form: a name, or {name: null}.
std::expected<Tag, std::string> read_object_tag(const Json& tag) {
  // "Null" and {"Null": null} both give Tag::Null. A map must have exactly one key, and its value
  // must be null.
  if (tag.is_string()) return tag_named(tag.get_ref<const std::string&>());
  if (!tag.is_object()) return std::unexpected(invalid_type(tag, "string or map"));
  if (tag.size() != 1) return std::unexpected(std::string(reading::kSingleKeyMap));
  const auto only = tag.begin();
  auto named = tag_named(only.key());
  // An unknown name is reported before a non-null value, because tag_named's error is passed on
  // unchanged.
  if (named && !only.value().is_null()) {
    return std::unexpected(invalid_type(only.value(), "unit"));
  }
  return named;
}

// Real takes any JSON number, so ["Real", 1] becomes 1.0. Integer goes through integer_from_json,
// so it also takes digits in a string.
std::expected<Literal, std::string> read_content(Tag tag, const Json& content) {
  switch (tag) {
    case Tag::Null:
      if (!content.is_null()) {
        return std::unexpected(invalid_type(content, "unit variant Literal::Null"));
      }
      return Literal(std::in_place_type<Null>);
    case Tag::Integer: {
      auto n = integer_from_json(content);
      if (!n) return std::unexpected(std::move(n).error());
      return Literal(std::in_place_type<std::int64_t>, *n);
    }
    case Tag::Real:
      if (!content.is_number()) return std::unexpected(invalid_type(content, kFloat64Word));
      return Literal(std::in_place_type<double>, content.get<double>());
    case Tag::Text:
      if (!content.is_string()) return std::unexpected(invalid_type(content, "a string"));
      return Literal(std::in_place_type<std::string>, content.get<std::string>());
  }
  std::unreachable();  // tags come only from tag_named
}

// Writes the shared shape of Value and Literal, whose alternatives agree up to Text.
template <class Cell>
void write_cell(JsonWriter& w, const Cell& cell) {
  w.begin_object();
  w.key("type");
  // Literal has no Blob, so its indices 0 to 3 pick the same names as Value's.
  w.string(kValueNames[cell.index()]);
  std::visit(
      [&w](const auto& content) {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, Null>) {
          return;
        } else {
          w.key("value");
          if constexpr (std::is_same_v<T, std::int64_t>) {
            write_integer(w, content);
          } else if constexpr (std::is_same_v<T, double>) {
            w.real(content);
          } else if constexpr (std::is_same_v<T, std::string>) {
            w.string(content);
          } else {
            // Only Value's BlobSummary reaches this branch.
            write_blob_summary(w, content);
          }
        }
      },
      cell);
  w.end_object();
}

}  // namespace

void write_integer(JsonWriter& w, std::int64_t n) {
  // Values inside ±(2^53 − 1) go out as numbers. -9007199254740992 is one step beyond, so it is
  // written as the string "-9007199254740992".
  if (-kSafeInteger <= n && n <= kSafeInteger) {
    w.integer(n);
    return;
  }
  // The longest int64 text, the minimum with its sign, is 20 characters, so 24 always fits.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  w.string(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

void write_blob_summary(JsonWriter& w, const BlobSummary& blob) {
  w.begin_object();
  w.key("bytes");
  w.unsigned_integer(blob.bytes);
  w.key("summary");
  w.string(blob.summary);
  w.end_object();
}

void write_value(JsonWriter& w, const Value& value) { write_cell(w, value); }

void write_literal(JsonWriter& w, const Literal& literal) { write_cell(w, literal); }

std::expected<Literal, std::string> read_literal(const Json& json) {
  if (json.is_object()) return literal_from_object(json);
  if (json.is_array()) return literal_from_array(json);
  return std::unexpected(invalid_type(json, kLiteralExpectation));
}

std::expected<Literal, std::string> literal_from_object(const Json& json) {
  if (!json.is_object()) return std::unexpected(invalid_type(json, kLiteralExpectation));
  // The content's meaning depends on the tag, so both are found first and the
  // content read after, whichever order the keys came in.
  const auto tag_at = json.find("type");
  // The tag is needed before the content can be judged, so an absent "type" is reported even when
  // "value" is also absent.
  if (tag_at == json.end()) return std::unexpected(missing_field("type"));
  const auto tag = read_object_tag(*tag_at);
  if (!tag) return std::unexpected(tag.error());
  const auto content_at = json.find("value");
  if (content_at == json.end()) {
    // Only Null may leave out "value", which matches how write_cell writes it.
    if (*tag == Tag::Null) return Literal(std::in_place_type<Null>);
    return std::unexpected(missing_field("value"));
  }
  return read_content(*tag, *content_at);
}

std::expected<Literal, std::string> literal_from_array(const Json& json) {
  if (!json.is_array()) return std::unexpected(invalid_type(json, kLiteralExpectation));
  // The checks run in order: empty array, then a name that is not a string, then an unknown name,
  // then a missing content element.
  if (json.empty()) return std::unexpected(invalid_length(0, kLiteralExpectation));
  const Json& name = json[0];
  if (!name.is_string()) return std::unexpected(invalid_type(name, "variant identifier"));
  const auto tag = tag_named(name.get_ref<const std::string&>());
  if (!tag) return std::unexpected(tag.error());
  if (json.size() == 1) return std::unexpected(invalid_length(1, kLiteralExpectation));
  auto literal = read_content(*tag, json[1]);
  // A bad content element is reported before surplus elements. Surplus elements are refused only
  // when the content read succeeds.
  if (literal && json.size() > 2) {
    return std::unexpected(invalid_length(json.size(), "fewer elements in array"));
  }
  return literal;
}

std::expected<std::int64_t, std::string> integer_from_json(const Json& json) {
  if (json.is_number()) return integer_from_number(json);
  if (json.is_string()) return integer_from_digits(json.get_ref<const std::string&>());
  return std::unexpected(invalid_type(json, kIntegerExpectation));
}

std::expected<std::int64_t, std::string> integer_from_number(const Json& json) {
  // Non-negative integer text is checked as unsigned first. For example, 9007199254740993 is
  // refused with the too-large message rather than being accepted.
  if (json.is_number_unsigned()) {
    const auto u = json.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kSafeInteger)) {
      return std::unexpected(too_large_for_a_number(u));
    }
    return static_cast<std::int64_t>(u);
  }
  if (json.is_number_integer()) {
    const auto i = json.get<std::int64_t>();
    if (i < -kSafeInteger || i > kSafeInteger) return std::unexpected(too_large_for_a_number(i));
    return i;
  }
  if (json.is_number_float()) {
    const double x = json.get<double>();
    // The value must have no fraction and |x| ≤ 2^53 − 2. So 3.0 gives 3, while 2.5 and
    // 9007199254740991.0 are refused.
    if (x != std::trunc(x) || std::fabs(x) > kLargestWholeFloat) {
      return std::unexpected(plain_decimal(x) + " is not a whole number a double holds exactly");
    }
    return static_cast<std::int64_t>(x);  // -0.0 becomes 0
  }
  return std::unexpected(invalid_type(json, kIntegerExpectation));
}

std::expected<std::int64_t, std::string> integer_from_digits(std::string_view text) {
  // After trimming and an optional single sign, at least one decimal digit and nothing else must
  // remain. An error quotes the text as given.
  std::string_view digits = corv::text::trim(text);
  bool negative = false;
  if (digits.starts_with('+') || digits.starts_with('-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits) return std::unexpected(not_whole(text));

  // Leading zeros carry no value; past them, 19 digits always fit 64 unsigned bits.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  const auto too_big = [&text] {
    return std::unexpected(std::string(text) + " is more than a database integer holds");
  };
  if (digits.size() > 19) return too_big();
  std::uint64_t magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');

  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return too_big();
    return static_cast<std::int64_t>(magnitude);
  }
  // A negative magnitude may reach 2^63. That exact value maps straight to the minimum, because
  // negating it as int64 would overflow. "-0" gives 0.
  if (magnitude > kMax + 1) return too_big();
  if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

}  // namespace quillet::wire
