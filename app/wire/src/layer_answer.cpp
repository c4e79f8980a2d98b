#include "quillet/wire/layer_answer.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "quillet/wire/records.hpp"
#include "quillet/wire/values.hpp"

namespace quillet::wire {
namespace db = corv::db;
namespace {

// A typical point and the framing of a typical feature written as JSON:
// [12.345678,-3.21], and [17,[{"kind":"polygon","parts":[[...]]}]].
constexpr std::size_t kBytesPerPoint = 40;
constexpr std::size_t kBytesPerFeature = 48;

std::size_t point_count(const std::vector<db::Feature>& features) {
  std::size_t points = 0;
  for (const auto& feature : features) {
    for (const auto& shape : feature.shapes) {
      for (const auto& part : shape.parts) points += part.size();
    }
  }
  return points;
}

// Everything before the features, up to the features' key.
void write_heading(JsonWriter& w, const db::LayerGeometry& geometry) {
  w.begin_object();
  field(w, "table", geometry.table);
  field(w, "geometry_column", geometry.geometry_column);
  field(w, "srs_id", geometry.srs_id);
  field(w, "srs_name", geometry.srs_name);
  field(w, "srs_units", geometry.srs_units);
  w.key("features");
}

// Everything after the features.
void write_tallies(JsonWriter& w, const db::LayerGeometry& geometry) {
  field(w, "extent", geometry.extent);
  field(w, "unreadable", geometry.unreadable);
  field(w, "empty", geometry.empty);
  field(w, "truncated", geometry.truncated);
  field(w, "area", geometry.area);
  field(w, "layer_extent", geometry.layer_extent);
  // Written only when arcs were drawn as straight segments.
  if (geometry.curved > 0) field(w, "curved", geometry.curved);
  // Written only when rows were left out for want of an id.
  if (geometry.no_id > 0) field(w, "no_id", geometry.no_id);
  w.end_object();
}

}  // namespace

void write(JsonWriter& w, db::ShapeKind kind) {
  constexpr std::array<std::string_view, 3> kNames = {"point", "line", "polygon"};
  w.string(kNames[static_cast<std::size_t>(kind)]);
}

void write(JsonWriter& w, const db::Shape& shape) {
  w.begin_object();
  field(w, "kind", shape.kind);
  field(w, "parts", shape.parts);
  w.end_object();
}

void write(JsonWriter& w, const db::Feature& feature) {
  w.begin_array();
  // By the integer rule: a rowid beyond 2^53 would be rounded by the page's JSON reader.
  write_integer(w, feature.fid);
  write(w, feature.shapes);
  w.end_array();
}

void write(JsonWriter& w, const db::LayerGeometry& geometry) {
  w.reserve(point_count(geometry.features) * kBytesPerPoint);
  write_heading(w, geometry);
  write(w, geometry.features);
  write_tallies(w, geometry);
}

LayerAnswer::LayerAnswer(std::uint64_t limit, std::uint64_t max_vertices) {
  w_.reserve(static_cast<std::size_t>(max_vertices * kBytesPerPoint + limit * kBytesPerFeature));
}

void LayerAnswer::start(const db::LayerGeometry& layer) {
  write_heading(w_, layer);
  w_.begin_array();
  features_ = w_.mark();
}

void LayerAnswer::feature(db::Feature&& feature) { write(w_, feature); }

void LayerAnswer::restart() { w_.rewind(features_); }

Written LayerAnswer::finish(const db::LayerGeometry& read) {
  w_.end_array();
  write_tallies(w_, read);
  return Written{std::move(out_)};
}

}  // namespace quillet::wire
