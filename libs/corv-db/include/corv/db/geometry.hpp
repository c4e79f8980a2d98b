#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corv/db/layer_records.hpp"

namespace corv::db {

using Bytes = std::span<const std::uint8_t>;

// The one-line description of a BLOB cell, such as "Point, 1 vertex, srs 4326";
// a blob that is no geometry reads as "{n} bytes".
std::string geometry_summary(Bytes bytes);

// "{type}, {n} vertices" for the WKB geometry at the start of the bytes, or none when
// they do not begin with one. Bytes after the geometry are ignored.
std::optional<std::string> describe_wkb(Bytes bytes);

// The geometry as WKT, or none when the bytes hold no readable geometry.
std::optional<std::string> geometry_wkt(Bytes bytes);

// The drawable shapes of one geometry cell (x and y only), or none when the cell
// cannot be read. An empty list is a geometry with nothing to draw. Arcs become the
// straight segments between their points; `curved`, when given, tells whether the
// cell held any.
std::optional<std::vector<Shape>> blob_shapes(Bytes bytes, bool* curved = nullptr);

}  // namespace corv::db
