/*
 * Splits a double's magnitude into its shortest round-trip digits and a decimal point position, by
 * printing it in scientific form and reading back the mantissa and the exponent.
 */
#include "quillet/wire/decimal.hpp"

#include <charconv>
#include <cmath>

namespace quillet::wire {

ShortestDigits shortest_digits(double value) {
  std::array<char, 32> sci_buf{};
  const auto res = std::to_chars(sci_buf.data(), sci_buf.data() + sci_buf.size(), std::fabs(value),
                                 std::chars_format::scientific);
  const std::string_view sci(sci_buf.data(), static_cast<std::size_t>(res.ptr - sci_buf.data()));
  const auto e_pos = sci.find('e');
  ShortestDigits out;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') out.buffer[out.count++] = c;
  }
  const char* exp_begin = sci.data() + e_pos + 1;
  if (*exp_begin == '+') ++exp_begin;
  int exponent = 0;
  std::from_chars(exp_begin, sci.data() + sci.size(), exponent);
  // Point counts the digits before the decimal point: 4.5e+2 gives 45 with point 3, and 1.25e-3
  // gives 125 with point -2.
  out.point = exponent + 1;
  return out;
}

}  // namespace quillet::wire
