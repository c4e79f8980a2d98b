/*
 * Shorthand for the staging tests: an integer alias with its two extreme values, and builders that
 * assemble an Update change and cautions at the refused or caution level, moving each argument
 * into place.
 */
#pragma once

// Values, staged edits and cautions as the staging tests write them.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "corv/db/cells.hpp"
#include "corv/db/change.hpp"
#include "corv/db/records.hpp"

namespace corv::db::testing {

using I = std::int64_t;
using Text = std::string;
inline constexpr I kMin = std::numeric_limits<I>::min();
inline constexpr I kMax = std::numeric_limits<I>::max();

// The key column and key value become one pair, naming the single row the update targets.
inline Change update(Text table, Text key_column, Literal key, Text column, Literal value) {
  return Update{std::move(table),
                {std::move(key_column), std::move(key)},
                std::move(column),
                std::move(value)};
}

// The two builders differ only in the caution level they set.
inline StagingCaution refused(Text subject, Text because) {
  return {CautionLevel::Refused, std::move(subject), std::move(because)};
}
inline StagingCaution caution(Text subject, Text because) {
  return {CautionLevel::Caution, std::move(subject), std::move(because)};
}

}  // namespace corv::db::testing
