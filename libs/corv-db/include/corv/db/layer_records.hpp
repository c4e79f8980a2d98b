#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corv/db/cells.hpp"

namespace corv::db {

// One entry of a GeoPackage's list of contents.
struct Layer {
  std::string table_name;
  std::string data_type;
  std::string identifier;
  std::string description;
  std::optional<std::int64_t> srs_id;
  std::optional<std::string> geometry_column;
  std::optional<std::string> geometry_type;
  std::optional<std::string> srs_organization;
  std::optional<std::int64_t> srs_code;
  std::optional<std::string> srs_name;
  bool operator==(const Layer&) const = default;
};

enum class ShapeKind { Point, Line, Polygon };

using Point2 = std::array<double, 2>;
// min x, min y, max x, max y
using Box = std::array<double, 4>;

struct Shape {
  ShapeKind kind = ShapeKind::Point;
  std::vector<std::vector<Point2>> parts;
};

struct Feature {
  std::int64_t fid = 0;
  std::vector<Shape> shapes;
};

struct LayerGeometry {
  std::string table;
  std::string geometry_column;
  std::optional<std::int64_t> srs_id;
  std::optional<std::string> srs_name;
  std::optional<std::string> srs_units;
  std::vector<Feature> features;
  std::optional<Box> extent;
  std::uint64_t unreadable = 0;
  std::uint64_t empty = 0;
  // Features drawn whose geometry holds arcs, drawn as straight segments.
  std::uint64_t curved = 0;
  // Rows that would be drawn but whose id (a view's id column) is NULL.
  std::uint64_t no_id = 0;
  bool truncated = false;
  std::optional<Box> area;
  std::optional<Box> layer_extent;
};

// Takes a layer read's features one at a time, as their rows are read, so that no
// whole layer is held.
class FeatureSink {
 public:
  virtual ~FeatureSink() = default;
  // Once, before the first feature: the layer's names, coordinate system and index
  // box are known; its features and tallies are not.
  virtual void start(const LayerGeometry& layer) = 0;
  virtual void feature(Feature&& feature) = 0;
  // The features handed so far are void: the read starts over.
  virtual void restart() = 0;
};

struct LayerValue {
  std::int64_t fid = 0;
  Value value;
};

}  // namespace corv::db
