#pragma once

// Which column numbers a layer's features. A table's features are its rows, named by
// rowid; a view has no rowid of its own, so its features take the first column it
// declares INTEGER, as other readers of the format do.

#include <sqlite3.h>

#include <expected>
#include <string>
#include <string_view>

#include "corv/db/error.hpp"

namespace corv::db {

struct FeatureId {
  std::string sql;  // "rowid", or the view's column quoted
  bool view = false;
};

// The layer's id column; a view with no INTEGER column fails with a sentence that
// says so.
std::expected<FeatureId, DbError> feature_id(sqlite3* db, std::string_view layer);

}  // namespace corv::db
