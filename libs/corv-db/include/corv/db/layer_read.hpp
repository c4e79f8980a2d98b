#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "corv/db/error.hpp"
#include "corv/db/layer_records.hpp"

// Reading a GeoPackage layer's geometries for the map: the whole layer in rowid
// order, or the features within an area, cut at a number of rows and of vertices.
namespace corv::db {

// How an area is looked up in a usable R-tree. Every plan answers the same rows in
// the same order as the plain statement (the rows whose index box meets the area, by
// rowid, one more than the limit); they differ only in cost.
enum class AreaPlan : unsigned char {
  Chosen,     // the cheapest of the ones below for the request
  Statement,  // one statement: rowid IN (the index's matches) ORDER BY rowid LIMIT
  Gathered,   // the index's matches gathered and sorted here, each row then sought
  Scanned,    // the table walked in rowid order, each row looked up among the index's
              // entries; only for an area holding the whole index, where every entry
              // matches (any other request falls back to Chosen)
  Walked,     // the table walked in rowid order beside the index, each row's entry
              // sought by its id and its box tested, until one more than the limit
};

// The layer's features, counts, coordinate system and boxes. `limit` (1 to 200000)
// caps the rows read, `max_vertices` (1 to 2000000) the vertices answered; the first
// feature is always kept. Fails with a Message when the layer has no registered
// geometry column, or when the area is no box (not finite, or a minimum above its
// maximum); with SQLite's error when the feature statement fails. `column` picks one
// of a table's several registered geometry columns; without it the first is read.
std::expected<LayerGeometry, DbError> read_layer_geometry(
    sqlite3* db, std::string_view table, std::int64_t limit, std::int64_t max_vertices,
    const std::optional<Box>& area, AreaPlan plan = AreaPlan::Chosen,
    const std::optional<std::string>& column = std::nullopt);

// read_layer_geometry handing each feature to `sink` as its row is read; the answer
// holds everything but the features.
std::expected<LayerGeometry, DbError> read_layer_features(
    sqlite3* db, std::string_view table, std::int64_t limit, std::int64_t max_vertices,
    const std::optional<Box>& area, FeatureSink& sink, AreaPlan plan = AreaPlan::Chosen,
    const std::optional<std::string>& column = std::nullopt);

// The plan that Chosen takes for reading the area of the layer with `limit`: one of
// Scanned, Walked and Gathered, or Statement where the others cannot serve.
std::expected<AreaPlan, DbError> chosen_area_plan(sqlite3* db, std::string_view table,
                                                  std::int64_t limit, const Box& area);

// The unit word of a coordinate system's WKT definition: "degree" for a geographic
// system, the last linear unit of a projected one ("metre" however metre is spelt),
// none for anything else.
std::optional<std::string> srs_units_from_definition(std::string_view definition);

}  // namespace corv::db
