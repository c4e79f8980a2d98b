#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "corv/db/error.hpp"
#include "corv/db/layer_records.hpp"
#include "corv/db/records.hpp"

namespace corv::db {

inline constexpr std::int64_t kGeoPackageId = 0x47504B47;    // "GPKG"
inline constexpr std::int64_t kGeoPackage10Id = 0x47503130;  // "GP10"

// By the application id, else by both mandatory tables being there. Never fails.
bool is_geopackage(sqlite3* db);

// Every contents entry with its registered geometry column and coordinate system,
// by table name.
std::expected<std::vector<Layer>, DbError> list_layers(sqlite3* db);

// Faults of the GeoPackage's own bookkeeping: entries whose table is gone, registered
// geometry columns that do not exist, coordinate systems that are not defined.
std::expected<std::vector<Finding>, DbError> geopackage_findings(sqlite3* db);

// The tables of the file that belong to the format, in the file's schema order.
std::expected<std::vector<std::string>, DbError> list_format_tables(sqlite3* db);

}  // namespace corv::db
