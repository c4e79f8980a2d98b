#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "corv/db/change.hpp"
#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"

namespace corv::db {

struct AppliedCounts {
  std::uint64_t statements = 0;        // one per staged change
  std::uint64_t rows = 0;              // rows the Inserts, Updates and Deletes changed directly
  std::vector<std::size_t> unmatched;  // the Updates and Deletes that found no row, by place
  bool operator==(const AppliedCounts&) const = default;
};

// Runs the statement of every staged change, in order, in one transaction on the
// database's own connection: all are committed or none. Each row edit finds its row
// by the key it has when it runs (keys_when_run); a list whose rows cannot be told
// apart is refused with that sentence before anything runs. A read-only database
// fails at once with ReadOnly; the first failing statement, or a failing commit,
// rolls everything back and is the result, a statement's failure naming the change
// it was made from.
std::expected<AppliedCounts, DbError> apply_staged(OpenDb& db, std::span<const Change> list);

// What an apply of the list did, in words: "{n} statement(s) applied, {m} row(s)
// changed", and when some row edits found no row, one more sentence naming them.
std::string applied_text(const AppliedCounts& counts, std::span<const Change> list);

}  // namespace corv::db
