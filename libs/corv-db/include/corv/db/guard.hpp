#pragma once

#include <vector>

#include "corv/db/change.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/records.hpp"

namespace corv::db {

// What is wrong or risky about one edit of this file, in the order the checks run:
// SQLite's own tables are refused outright; a GeoPackage's system tables draw
// cautions; a cell edit may not empty its row's key, nor edit a GeoPackage's geometry;
// a new column or table that would fail or do damage is refused. Reads only, never
// fails: a count query that fails ends the checks with what was found until then.
std::vector<StagingCaution> check_change(const OpenDb& db, const Change& change);

// Whether the Update leaves the column its rows are found by (names as SQLite compares
// them) empty: Null, or a NaN, which SQLite keeps as NULL. The row could not be found
// again, and an INTEGER PRIMARY KEY refuses it.
bool empties_its_key(const Update& update);

}  // namespace corv::db
