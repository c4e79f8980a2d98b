#pragma once

#include <sqlite3.h>

#include <variant>

#include "corv/db/geometry.hpp"
#include "corv/db/layer_records.hpp"

namespace corv::db {

// What a spatial index learns of one geometry cell.
struct UnreadableGeometry {};
struct EmptyGeometry {};
using GeometryEnvelope = std::variant<UnreadableGeometry, EmptyGeometry, Box>;

// The cell's box as min x, min y, max x, max y: the blob header's envelope when it
// has a usable one (finite, min not above max), else the least and greatest x and y
// of its finite points. A cell whose geometry cannot be read is unreadable (even when
// its header carries an envelope); one with the empty bit, or without a finite
// point, is empty. Plain WKB is read as well as GeoPackage blobs.
GeometryEnvelope geometry_envelope(Bytes bytes);

// Registers ST_IsEmpty, ST_MinX, ST_MaxX, ST_MinY and ST_MaxY on the connection, the
// functions that the spatial-index triggers of a GeoPackage call. Each takes one
// geometry cell: ST_IsEmpty answers 1 or 0, the others a real; all answer NULL for
// NULL, for a value that is not a blob and for an unreadable geometry, and the four
// bounds also for an empty one. They are pure, so triggers may call them while the
// schema is untrusted.
void register_spatial_functions(sqlite3* db);

}  // namespace corv::db
