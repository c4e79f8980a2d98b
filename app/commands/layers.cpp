#include <algorithm>

#include "commands.hpp"
#include "corv/db/layer_read.hpp"
#include "corv/db/layer_values.hpp"
#include "quillet/wire/layer_answer.hpp"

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

Outcome<wire::Written> read_layer(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("layer"), arg::optional_size("limit"),
                         arg::optional_size("maxVertices"), arg::optional_area("area"),
                         arg::optional_text("column"));
  if (!args) return std::unexpected(args.error());
  const auto& [id, layer, limit, max_vertices, area, column] = *args;
  // A stop can cut the index lookups short, which the reader passes over: a stopped
  // read answers as stopped even when it ended well, and its text written so far is
  // let go.
  return with_open_read(
      host, id,
      [&](corv::db::OpenDb& db) -> Outcome<wire::Written> {
        // Nothing is read from a file that is not a GeoPackage.
        if (!db.geopackage) return std::unexpected(std::string(kNotGeoPackage));
        const std::int64_t rows = clamp_limit(limit, 50000, 200000);
        const std::int64_t vertices = clamp_limit(max_vertices, 500000, 2000000);
        wire::LayerAnswer written(static_cast<std::uint64_t>(rows),
                                  static_cast<std::uint64_t>(vertices));
        auto read = corv::db::read_layer_features(db.connection.get(), layer, rows, vertices, area,
                                                  written, corv::db::AreaPlan::Chosen, column);
        if (!read) return std::unexpected(corv::db::db_error_text(read.error()));
        return written.finish(*read);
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
