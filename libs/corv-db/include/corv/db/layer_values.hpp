#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "corv/db/error.hpp"
#include "corv/db/layer_records.hpp"

namespace corv::db {

// One column's values in the first `limit` rows of a layer, by rowid, for labels and
// colour classes on the map. Refuses with a Message a table that has no registered
// geometry column (or a file without gpkg_geometry_columns) and a column the table
// does not have (names compared exactly); fails with SQLite's error otherwise.
std::expected<std::vector<LayerValue>, DbError> read_layer_column_values(sqlite3* db,
                                                                         std::string_view layer,
                                                                         std::string_view column,
                                                                         std::int64_t limit);

}  // namespace corv::db
