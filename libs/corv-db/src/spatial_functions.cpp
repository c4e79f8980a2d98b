#include "corv/db/spatial_functions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "geometry_format.hpp"

namespace corv::db {
namespace {

// The x/y envelope of a GeoPackage blob header, when it has one worth trusting.
std::optional<Box> header_envelope(Bytes bytes, const geom::BlobHeader& header) {
  if (header.envelope_code == 0) return std::nullopt;
  const bool little = (header.flags & 1) != 0;
  // Stored as min x, max x, min y, max y.
  const double min_x = geom::read_f64(bytes, 8, little);
  const double max_x = geom::read_f64(bytes, 16, little);
  const double min_y = geom::read_f64(bytes, 24, little);
  const double max_y = geom::read_f64(bytes, 32, little);
  const bool usable = std::isfinite(min_x) && std::isfinite(max_x) && std::isfinite(min_y) &&
                      std::isfinite(max_y) && min_x <= max_x && min_y <= max_y;
  if (!usable) return std::nullopt;
  return Box{min_x, min_y, max_x, max_y};
}

std::optional<Box> finite_point_box(const std::vector<Shape>& shapes) {
  std::optional<Box> box;
  for (const Shape& shape : shapes) {
    for (const auto& part : shape.parts) {
      for (const Point2& p : part) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
        if (!box) {
          box = Box{p[0], p[1], p[0], p[1]};
        } else {
          *box = {std::min((*box)[0], p[0]), std::min((*box)[1], p[1]), std::max((*box)[2], p[0]),
                  std::max((*box)[3], p[1])};
        }
      }
    }
  }
  return box;
}

std::optional<GeometryEnvelope> envelope_of_argument(sqlite3_value* value) {
  if (sqlite3_value_type(value) != SQLITE_BLOB) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
  return geometry_envelope(data ? Bytes(data, size) : Bytes());
}

void st_is_empty(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto envelope = envelope_of_argument(argv[0]);
  if (!envelope || std::holds_alternative<UnreadableGeometry>(*envelope)) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_int(context, std::holds_alternative<EmptyGeometry>(*envelope) ? 1 : 0);
}

// One bound of the box; the index into Box is the function's user data.
void st_bound(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto which = reinterpret_cast<std::uintptr_t>(sqlite3_user_data(context));
  const auto envelope = envelope_of_argument(argv[0]);
  const Box* box = envelope ? std::get_if<Box>(&*envelope) : nullptr;
  if (!box) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_double(context, (*box)[which]);
}

}  // namespace

GeometryEnvelope geometry_envelope(Bytes bytes) {
  std::optional<Box> from_header;
  if (geom::is_geopackage_blob(bytes)) {
    const geom::BlobHeader header = geom::read_blob_header(bytes);
    // The empty bit first, as the shape reader has it: such a cell draws nothing,
    // whatever its envelope code says.
    if (header.empty) return EmptyGeometry{};
    if (!header.size || bytes.size() < *header.size) return UnreadableGeometry{};
    from_header = header_envelope(bytes, header);
  }
  // The geometry is read even when the header has a box: an index entry for a cell
  // that cannot be drawn would point at nothing.
  const auto shapes = blob_shapes(bytes);
  if (!shapes) return UnreadableGeometry{};
  const auto from_points = finite_point_box(*shapes);
  if (!from_points) return EmptyGeometry{};
  return from_header ? *from_header : *from_points;
}

void register_spatial_functions(sqlite3* db) {
  // Innocuous: triggers of a file may call them while the schema is untrusted.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite3_create_function_v2(db, "ST_IsEmpty", 1, kFlags, nullptr, st_is_empty, nullptr, nullptr,
                             nullptr);
  struct Bound {
    const char* name;
    std::uintptr_t index;  // into Box: min x, min y, max x, max y
  };
  constexpr Bound kBounds[] = {{"ST_MinX", 0}, {"ST_MinY", 1}, {"ST_MaxX", 2}, {"ST_MaxY", 3}};
  for (const Bound& bound : kBounds) {
    // The user data carries the bound's index and is never dereferenced.
    sqlite3_create_function_v2(
        db, bound.name, 1, kFlags,
        reinterpret_cast<void*>(bound.index),  // NOLINT(performance-no-int-to-ptr)
        st_bound, nullptr, nullptr, nullptr);
  }
}

}  // namespace corv::db
