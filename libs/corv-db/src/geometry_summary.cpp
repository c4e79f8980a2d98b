#include <string>

#include "corv/db/geometry.hpp"

namespace corv::db {

std::string geometry_summary(Bytes bytes) { return std::to_string(bytes.size()) + " bytes"; }

std::optional<std::string> geometry_wkt(Bytes) { return std::nullopt; }

std::optional<std::vector<Shape>> blob_shapes(Bytes) { return std::nullopt; }

}  // namespace corv::db
