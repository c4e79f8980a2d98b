#pragma once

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

}  // namespace corv::db
