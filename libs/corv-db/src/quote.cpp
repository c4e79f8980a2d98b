#include "corv/db/quote.hpp"

namespace corv::db {

std::string quote_identifier(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  // Byte by byte is character by character here: a quote byte never occurs inside
  // a multi-byte UTF-8 sequence.
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace corv::db
