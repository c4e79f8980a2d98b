#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <variant>

namespace corv::db {

struct Null {
  bool operator==(const Null&) const = default;
};

// What a blob cell shows instead of its bytes.
struct BlobSummary {
  std::uint64_t bytes = 0;
  std::string summary;
  bool operator==(const BlobSummary&) const = default;
};

// A cell as read from a database. Alternatives in wire order: Null, Integer, Real, Text, Blob.
using Value = std::variant<Null, std::int64_t, double, std::string, BlobSummary>;

// A cell value sent by the page; a blob is never sent back, so there is no Blob.
using Literal = std::variant<Null, std::int64_t, double, std::string>;

// Equal down to the bits: the same alternative and, for a real, the same bit pattern,
// so -0.0 and 0.0 differ where == finds them equal. What a text was made of matters
// wherever it is written out again.
inline bool identical(const Literal& a, const Literal& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<double>(&a)) {
    return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b));
  }
  return a == b;
}

}  // namespace corv::db
