#pragma once

#include <expected>

#include "corv/db/error.hpp"
#include "corv/db/open_db.hpp"

namespace corv::db {

// Rebuilds the open file in place, so it takes no more room than its contents need.
// Nothing in it changes. A database open read-only fails with ReadOnly, and the
// rebuild never runs inside a transaction the connection holds.
std::expected<void, DbError> vacuum_in_place(OpenDb& db);

}  // namespace corv::db
