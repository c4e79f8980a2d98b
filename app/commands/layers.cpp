#include <algorithm>

#include "commands.hpp"
#include "corv/db/layer_read.hpp"
#include "corv/db/layer_values.hpp"

namespace quillet::commands {
namespace {

constexpr std::string_view kNotGeoPackage =
    "this file is not a GeoPackage, so it has no layers to draw";

// A page's limit: absent gives the default, 0 gives 1, anything above the ceiling
// the ceiling.
std::int64_t clamp_limit(const std::optional<std::uint64_t>& asked, std::int64_t absent,
                         std::int64_t ceiling) {
  if (!asked) return absent;
  return static_cast<std::int64_t>(
      std::clamp<std::uint64_t>(*asked, 1, static_cast<std::uint64_t>(ceiling)));
}

}  // namespace

Outcome<corv::db::LayerGeometry> read_layer(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("layer"), arg::optional_size("limit"),
                         arg::optional_size("maxVertices"), arg::optional_area("area"),
                         arg::optional_text("column"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, layer, limit, max_vertices, area, column] = *args;
  // A stop can cut the index lookups short, which the reader passes over: a stopped
  // read answers as stopped even when it ended well.
  return with_open_read(
      host, id,
      [&](corv::db::OpenDb& db) -> Outcome<corv::db::LayerGeometry> {
        // Nothing is read from a file that is not a GeoPackage.
        if (!db.geopackage) return std::unexpected(std::string(kNotGeoPackage));
        return answer(corv::db::read_layer_geometry(
            db.connection.get(), layer, clamp_limit(limit, 50000, 200000),
            clamp_limit(max_vertices, 500000, 2000000), area, corv::db::AreaPlan::Chosen, column));
      },
      kNotOpen, WhenStopped::Always);
}

Outcome<std::vector<corv::db::LayerValue>> read_layer_values(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("layer"), arg::text("column"),
                         arg::optional_size("limit"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, layer, column, limit] = *args;
  return with_open_database(host, id, [&](corv::db::OpenDb& db) {
    // The GeoPackage flag is not consulted: the layer lookup itself refuses a plain file.
    return answer(corv::db::read_layer_column_values(db.connection.get(), layer, column,
                                                     clamp_limit(limit, 50000, 200000)));
  });
}

}  // namespace quillet::commands
