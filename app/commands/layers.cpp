#include "commands.hpp"

namespace quillet::commands {

Outcome<corv::db::LayerGeometry> read_layer(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("layer"), arg::optional_size("limit"),
                         arg::optional_size("maxVertices"), arg::optional_area("area"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

Outcome<std::vector<corv::db::LayerValue>> read_layer_values(Host&, const Frame& frame) {
  auto args = frame.args(arg::text("id"), arg::text("layer"), arg::text("column"),
                         arg::optional_size("limit"));
  if (!args) return std::unexpected(args.error());
  return not_built(frame);
}

}  // namespace quillet::commands
