#pragma once

#include <vector>

#include "corv/db/change.hpp"
#include "corv/db/open_db.hpp"
#include "corv/db/records.hpp"

namespace corv::db {

// What is wrong or risky about one edit of this file, in the order the checks run:
// SQLite's own tables are refused outright; a GeoPackage's system tables draw
// cautions; its geometry cells may not be edited; a new column or table that would
// fail or do damage is refused. Reads only, never fails: a count query that fails
// ends the checks with what was found until then.
std::vector<StagingCaution> check_change(const OpenDb& db, const Change& change);

}  // namespace corv::db
