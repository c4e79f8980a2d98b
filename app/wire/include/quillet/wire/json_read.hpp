#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillet::wire {

using Json = nlohmann::json;

// Nesting deeper than this is refused as malformed: it is never a real argument.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The reader's words for the number types it expected.
inline constexpr std::string_view kInt64Word = "i64";
inline constexpr std::string_view kFloat64Word = "f64";
inline constexpr std::string_view kSizeWord = "usize";

// Parses JSON text. Objects keep each key once (the last occurrence wins) in
// ascending byte order; non-negative integers are unsigned, negative ones signed,
// and "-0", fractions, exponents and integers beyond 64 bits are floats. Fails on
// malformed text, invalid UTF-8, lone surrogates, non-finite numbers and nesting
// beyond kMaxJsonDepth; the error is a short description of the first fault.
struct ParseFailure {
  std::string reason;
};
std::optional<Json> parse_json(std::string_view text, ParseFailure* failure = nullptr);

// Describes a value met where another was expected: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const Json& value);

// A finite double in plain decimal with the fewest digits that read back, never in
// exponent form: 3.5, 1000000000000000000000, 9007199254740991.
std::string plain_decimal(double value);

// plain_decimal with ".0" added when it has no fraction: 2.5, 3.0, -0.0.
std::string float_with_point(double value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Json& found, std::string_view expected);
// "missing field `{name}`"
std::string missing_field(std::string_view name);
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);

// A JSON string's text, or "invalid type: {found}, expected a string".
std::expected<std::string, std::string> read_text(const Json& value);
// A JSON boolean, or "invalid type: {found}, expected a boolean".
std::expected<bool, std::string> read_boolean(const Json& value);

}  // namespace quillet::wire
