#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "corv/db/change.hpp"
#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"

namespace corv::db {

struct AppliedCounts {
  std::uint64_t statements = 0;  // one per staged change
  std::uint64_t rows = 0;        // rows the Inserts, Updates and Deletes changed directly
  bool operator==(const AppliedCounts&) const = default;
};

// Runs the statement of every staged change, in order, in one transaction on the
// database's own connection: all are committed or none. A read-only database fails
// at once with ReadOnly; the first failing statement, or a failing commit, rolls
// everything back and is the result.
std::expected<AppliedCounts, DbError> apply_staged(OpenDb& db, std::span<const Change> list);

}  // namespace corv::db
