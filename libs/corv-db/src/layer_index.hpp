#pragma once

// A layer's R-tree spatial index, as the layer reader uses it: finding it, its
// whole box, and the two ways of reading an area through it besides the plain
// statement.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corv/db/error.hpp"
#include "corv/db/layer_records.hpp"
#include "corv/db/sql.hpp"

namespace corv::db {

struct LayerIndex {
  std::string name;  // "rtree_{table}_{column}", unquoted
  // SQLite's own R-tree (a virtual table with its shadow tables), not merely a
  // table of that name with the right columns.
  bool genuine = false;
};

// The index when the file holds a table of its name that has a minx column; none
// otherwise, and on any failure.
std::optional<LayerIndex> find_layer_index(sqlite3* db, std::string_view table,
                                           std::string_view column);

// min(minx), min(miny), max(maxx), max(maxy) over the index's entries; none when it
// has no entries or they cannot be read. For SQLite's R-tree the four are found by
// searches that the tree answers from its upper nodes, not by visiting every entry.
std::optional<Box> index_extent(sqlite3* db, const LayerIndex& index);

// Whether `outer` holds all of `inner`, edges included.
bool holds(const Box& outer, const Box& inner);

// Whether every entry of the index meets the area, so that the area's rows are all the
// indexed rows; `extent` is index_extent. SQLite's R-tree keeps its boxes as 32-bit
// floats rounded outward, so an area drawn around the data itself (the whole world's
// box) can fall short of the extent by a rounding step: then the index is asked
// whether any entry lies wholly beyond a side of the area. False on any failure.
bool every_entry_meets(sqlite3* db, const LayerIndex& index, const Box& area, const Box& extent);

// True when a column of the table is named rowid (in any case), or when that cannot
// be told: then rowid may not mean the row id.
bool has_column_named_rowid(sqlite3* db, std::string_view table);

// The table's rows that have an index entry, in rowid order, at most `rows` of them,
// with the membership tested on the index's rowid shadow table. For an area that
// holds the whole index every entry matches, so these are the area's rows. None when
// the statement cannot be made.
std::optional<Statement> index_member_scan(sqlite3* db, const LayerIndex& index,
                                           const std::string& quoted_table,
                                           const std::string& quoted_column, std::int64_t rows);

// The table's rows whose index entry meets the area, in rowid order, at most `rows`
// of them: the table is walked in rowid order and each row's entry sought by its id,
// so the walk stops as soon as it has found the rows and never gathers the matches
// first. None when the statement cannot be made.
std::optional<Statement> index_walk(sqlite3* db, const LayerIndex& index,
                                    const std::string& quoted_table,
                                    const std::string& quoted_column, const Box& area,
                                    std::int64_t rows);

// The SQL of index_walk, for a look at SQLite's plan of it.
std::string index_walk_sql(const LayerIndex& index, const std::string& quoted_table,
                           const std::string& quoted_column);

// About how many rows the table holds: the span of its rowids, read from the two ends
// of the table; none when it cannot be told.
std::optional<double> rowid_span(sqlite3* db, const std::string& quoted_table);

// The least `keep` ids above `after` (all when none) among the entries whose box
// meets the area, in increasing order, and whether the index holds more. Only those
// are held while the index is read, so a read's memory follows its limit, not the
// area's share of the layer.
struct IndexMatches {
  std::vector<std::int64_t> ids;
  bool more = false;
};
std::expected<IndexMatches, DbError> least_index_matches(sqlite3* db, const LayerIndex& index,
                                                         const Box& area, std::size_t keep,
                                                         std::optional<std::int64_t> after);

std::expected<void, DbError> bind_real(sqlite3_stmt* statement, int index, double value);

}  // namespace corv::db
