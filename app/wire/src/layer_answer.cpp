#include "quillet/wire/layer_answer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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

// A batch big enough that handing it to a helper costs little beside writing it,
// small enough that the batches held at a time stay a few megabytes.
constexpr std::size_t kBatchPoints = 8192;
constexpr std::size_t kBatchFeatures = 1024;

std::size_t point_count(const db::Feature& feature) {
  std::size_t points = 0;
  for (const auto& shape : feature.shapes) {
    for (const auto& part : shape.parts) points += part.size();
  }
  return points;
}

std::size_t point_count(const std::vector<db::Feature>& features) {
  std::size_t points = 0;
  for (const auto& feature : features) points += point_count(feature);
  return points;
}

// The room set aside for the answer is touched page by page as it is written; large
// pages make that a few hundred faults rather than tens of thousands. Only a hint:
// where they are not to be had, nothing changes.
void ask_for_large_pages(std::string& text) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  char* const data = text.data();
  char* const begin = data - (reinterpret_cast<std::uintptr_t>(data) & (page - 1));
  madvise(begin, static_cast<std::size_t>(data - begin) + text.capacity(), MADV_HUGEPAGE);
}

// The features as the elements of an array, without its brackets, after what `text`
// holds.
void write_features(std::string& text, const std::vector<db::Feature>& features) {
  text.reserve(text.size() + point_count(features) * kBytesPerPoint +
               features.size() * kBytesPerFeature);
  JsonWriter w(text);
  for (const auto& feature : features) {
    if (&feature != &features.front()) text += ',';
    write(w, feature);
  }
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

// The places batches take in the answer, handed out in the order the batches were
// sent, each as soon as the batch before it has its own. Past the room set aside no
// place is given: that batch and every later one are appended by the reading thread.
struct LayerAnswer::Places {
  char* base = nullptr;
  std::size_t room = 0;

  // The offset where batch `number` of `size` bytes goes, or none when it does not fit;
  // waits for the batches before it to be placed.
  std::optional<std::size_t> place(std::uint64_t number, std::size_t size) {
    std::unique_lock lock(mutex);
    turn.wait(lock, [&] { return next == number; });
    std::optional<std::size_t> at;
    if (!full && size <= room - end) {
      at = end;
      end += size;
    } else {
      full = true;
    }
    ++next;
    lock.unlock();
    turn.notify_all();
    return at;
  }

  void reset(std::size_t start) {
    const std::lock_guard lock(mutex);
    end = start;
    next = 0;
    full = false;
  }

  std::size_t placed_end() {
    const std::lock_guard lock(mutex);
    return end;
  }

  std::mutex mutex;
  std::condition_variable turn;
  std::uint64_t next = 0;
  std::size_t end = 0;
  bool full = false;
};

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

LayerAnswer::LayerAnswer(std::uint64_t limit, std::uint64_t max_vertices, unsigned helpers)
    : places_(std::make_unique<Places>()), jobs_(helpers) {
  w_.reserve(static_cast<std::size_t>(max_vertices * kBytesPerPoint + limit * kBytesPerFeature));
  ask_for_large_pages(out_);
}

LayerAnswer::~LayerAnswer() = default;

unsigned LayerAnswer::default_helpers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 2U, 4U) - 1;
}

void LayerAnswer::start(const db::LayerGeometry& layer) {
  write_heading(w_, layer);
  w_.begin_array();
  features_ = w_.mark();
}

void LayerAnswer::feature(db::Feature&& feature) {
  batch_points_ += point_count(feature);
  batch_.push_back(std::move(feature));
  if (batch_points_ >= kBatchPoints || batch_.size() >= kBatchFeatures) send_batch();
}

void LayerAnswer::send_batch() {
  if (sent_ == 0) {
    // From here to the room's end the helpers write: the text takes the whole room at
    // once, none of it touched until a batch lands there, and is cut back at the end.
    places_->reset(out_.size());
    out_.resize_and_overwrite(out_.capacity(), [](char*, std::size_t room) { return room; });
    places_->base = out_.data();
    places_->room = out_.size();
  }
  // A batch's text goes into a buffer that an earlier batch's text left, so the
  // helpers write into memory already in use rather than fresh pages each time.
  std::string text;
  if (!spare_.empty()) {
    text = std::move(spare_.back());
    spare_.pop_back();
    text.clear();
  }
  jobs_.add(TextJobs::Job([batch = std::move(batch_), text = std::move(text), number = sent_,
                           places = places_.get()]() mutable {
    if (number > 0) text += ',';
    try {
      write_features(text, batch);
    } catch (...) {
      places->place(number, SIZE_MAX);  // the batches after it still get their turn
      throw;
    }
    // A batch placed comes back empty, its buffer kept for the next; one that found
    // no room comes back whole.
    if (const auto at = places->place(number, text.size())) {
      std::memcpy(places->base + *at, text.data(), text.size());
      text.clear();
    }
    return std::move(text);
  }));
  ++sent_;
  batch_ = {};
  batch_points_ = 0;
  // Enough batches in hand to keep every helper busy while the read goes on.
  join_written(2 * static_cast<std::size_t>(jobs_.helpers()));
}

void LayerAnswer::join_written(std::size_t keep_pending) {
  while (jobs_.pending() > keep_pending) take_written();
}

void LayerAnswer::take_written() {
  std::string text = jobs_.take();
  if (!text.empty()) {
    // Every batch before this one is in place, and no later one will be: the text
    // ends where they do, and grows from there.
    if (!spilled_) out_.resize(places_->placed_end());
    spilled_ = true;
    out_ += text;
  }
  spare_.push_back(std::move(text));
}

void LayerAnswer::restart() {
  // A helper may be copying into the answer: every batch is let finish before the
  // text is cut back.
  while (jobs_.pending() > 0) jobs_.take();
  batch_.clear();
  spare_.clear();
  batch_points_ = 0;
  sent_ = 0;
  spilled_ = false;
  w_.rewind(features_);
}

Written LayerAnswer::finish(const db::LayerGeometry& read) {
  join_written(0);
  spare_.clear();
  if (sent_ > 0) {
    if (!spilled_) out_.resize(places_->placed_end());
    w_.raw("");  // the batches' text is the array's first element as the writer sees it
  }
  if (!batch_.empty()) {
    // The last batch, and a small read's only one, is written in place, after the
    // comma that an earlier batch's text needs.
    w_.raw("");
    write_features(w_.buffer(), batch_);
  }
  w_.end_array();
  write_tallies(w_, read);
  return Written{std::move(out_)};
}

}  // namespace quillet::wire
