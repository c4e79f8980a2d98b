#pragma once

#include <string>
#include <string_view>

namespace corv::db {

// SQLite compares names with ASCII letters folded.
inline char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = fold(c);
  return out;
}

}  // namespace corv::db
