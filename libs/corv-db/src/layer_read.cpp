#include "corv/db/layer_read.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "corv/db/geometry.hpp"
#include "corv/db/quote.hpp"
#include "corv/db/sql.hpp"
#include "feature_id.hpp"
#include "layer_index.hpp"

namespace corv::db {
namespace {

constexpr std::string_view kNotABox =
    "the area to read is not a box: it needs min x, min y, max x and max y in order";

DbError not_a_layer(std::string_view table) {
  return message_error(std::string(table) +
                       " is not a layer: it has no geometry column registered in "
                       "gpkg_geometry_columns");
}

// One read transaction around the whole call: every statement then reads the same
// state of the file, and the many short statements of an index lookup do not each
// take and drop the file's lock. Nothing is written, so the end is a plain commit.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db) {
    if (sqlite3_get_autocommit(db)) {
      began_ = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
  }
  ~ReadTransaction() {
    if (began_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
  bool began_ = false;
};

struct Registration {
  std::string column;
  std::optional<std::int64_t> srs_id;
};

// The layer's registered geometry column: the first one, or the one asked for when a
// table has several.
std::optional<Registration> registered_column(sqlite3* db, std::string_view table,
                                              const std::optional<std::string>& wanted) {
  auto s = prepare(db, wanted ? "SELECT column_name, srs_id FROM gpkg_geometry_columns "
                                "WHERE table_name = ?1 AND column_name = ?2"
                              : "SELECT column_name, srs_id FROM gpkg_geometry_columns "
                                "WHERE table_name = ?1");
  if (!s || !bind_text(s->get(), 1, table)) return std::nullopt;
  if (wanted && !bind_text(s->get(), 2, *wanted)) return std::nullopt;
  auto row = step(s->get());
  if (!row || !*row) return std::nullopt;
  auto column = column_utf8(s->get(), 0);
  auto srs_id = column_optional_integer(s->get(), 1);
  if (!column || !srs_id) return std::nullopt;
  return Registration{std::move(*column), *srs_id};
}

// srs_name and srs_units of the coordinate system; any failure leaves both null.
void read_coordinate_system(sqlite3* db, std::int64_t srs_id, LayerGeometry& out) {
  auto s = prepare(db, "SELECT srs_name, definition FROM gpkg_spatial_ref_sys WHERE srs_id = ?1");
  if (!s || !bind_integer(s->get(), 1, srs_id)) return;
  auto row = step(s->get());
  if (!row || !*row) return;
  auto name = column_optional_utf8(s->get(), 0);
  auto definition = column_optional_text(s->get(), 1);
  if (!name || !definition) return;
  out.srs_name = std::move(*name);
  if (*definition) out.srs_units = srs_units_from_definition(**definition);
}

bool is_box(const Box& area) {
  return std::all_of(area.begin(), area.end(), [](double v) { return std::isfinite(v); }) &&
         area[0] <= area[2] && area[1] <= area[3];
}

// The rows a plan yields: (rowid, geometry) in rowid order, one at a time.
class StatementRows {
 public:
  explicit StatementRows(Statement statement) : statement_(std::move(statement)) {}
  std::expected<bool, DbError> next() { return step(statement_.get()); }
  sqlite3_stmt* row() const { return statement_.get(); }

 private:
  Statement statement_;
};

// The index's matching ids in increasing order, each sought in the table; ids the
// table lacks are passed over, as a rowid IN (...) test passes them over. The ids are
// read from the index a limit's worth at a time: the next ones only when the table
// lacked some of those.
class GatheredRows {
 public:
  GatheredRows(sqlite3* db, const LayerIndex& index, const Box& area, std::size_t keep,
               IndexMatches first, Statement seek)
      : db_(db),
        index_(index),
        area_(area),
        keep_(keep),
        matches_(std::move(first)),
        seek_(std::move(seek)) {}

  std::expected<bool, DbError> next() {
    for (;;) {
      while (next_ < matches_.ids.size()) {
        sqlite3_reset(seek_.get());
        if (auto bound = bind_integer(seek_.get(), 1, matches_.ids[next_++]); !bound) {
          return std::unexpected(std::move(bound.error()));
        }
        auto found = step(seek_.get());
        if (!found || *found) return found;
      }
      if (!matches_.more || matches_.ids.empty()) return false;
      auto following = least_index_matches(db_, index_, area_, keep_, matches_.ids.back());
      if (!following) return std::unexpected(std::move(following.error()));
      matches_ = std::move(*following);
      next_ = 0;
    }
  }
  sqlite3_stmt* row() const { return seek_.get(); }

 private:
  sqlite3* db_;
  const LayerIndex& index_;
  Box area_;
  std::size_t keep_;
  IndexMatches matches_;
  Statement seek_;
  std::size_t next_ = 0;
};

void widen(std::optional<Box>& box, const Point2& p) {
  if (!box) {
    box = Box{p[0], p[1], p[0], p[1]};
    return;
  }
  auto& b = *box;
  b[0] = std::min(b[0], p[0]);
  b[1] = std::min(b[1], p[1]);
  b[2] = std::max(b[2], p[0]);
  b[3] = std::max(b[3], p[1]);
}

// The least and greatest x and y over the finite points of the shapes.
std::optional<Box> finite_box(const std::vector<Shape>& shapes) {
  std::optional<Box> box;
  for (const Shape& shape : shapes) {
    for (const auto& part : shape.parts) {
      for (const Point2& p : part) {
        if (std::isfinite(p[0]) && std::isfinite(p[1])) widen(box, p);
      }
    }
  }
  return box;
}

bool meets(const Box& feature, const Box& area) {
  return !(feature[2] < area[0] || feature[3] < area[1] || feature[0] > area[2] ||
           feature[1] > area[3]);
}

std::size_t vertex_count(const std::vector<Shape>& shapes) {
  std::size_t n = 0;
  for (const Shape& shape : shapes) {
    for (const auto& part : shape.parts) n += part.size();
  }
  return n;
}

struct Caps {
  std::uint64_t limit = 0;
  std::uint64_t max_vertices = 0;
  const Box* test_area = nullptr;  // set only when rows are tested here, not in SQL
};

// Where the row loop puts what it reads: the tallies in `out`, the features to `sink`.
struct Reading {
  LayerGeometry& out;
  FeatureSink& sink;
};

// The row loop: counts, caps, the in-memory area test and the features.
template <class Rows>
std::expected<void, DbError> read_features(Rows& rows, const Caps& caps, const Reading& into) {
  LayerGeometry& out = into.out;
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  std::uint64_t handed = 0;
  for (;;) {
    auto more = rows.next();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (count == caps.limit) {
      out.truncated = true;  // a row beyond the limit exists; it is not read
      return {};
    }
    sqlite3_stmt* s = rows.row();
    // A view's id column may hold NULL (a LEFT JOIN): such a row has no id to draw
    // or identify it by, so it is counted below rather than refusing the layer. It is
    // no feature, so it takes no place under the limit; NULL sorts first, so every
    // row past the limit has an id.
    auto fid = column_optional_integer(s, 0);
    if (!fid) return std::unexpected(std::move(fid.error()));
    const std::uint64_t place = fid->has_value() ? 1 : 0;
    const int type = sqlite3_column_type(s, 1);
    if (type == SQLITE_NULL) {
      ++out.empty;
      count += place;
      continue;
    }
    if (type != SQLITE_BLOB) {
      ++out.unreadable;
      count += place;
      continue;
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
    bool curved = false;
    auto shapes = blob_shapes(data ? Bytes(data, size) : Bytes(), &curved);
    if (!shapes) {
      ++out.unreadable;
      count += place;
      continue;
    }
    if (shapes->empty()) {
      ++out.empty;
      count += place;
      continue;
    }
    const auto box = finite_box(*shapes);
    // Rows outside the area do not use up the limit.
    if (caps.test_area && (!box || !meets(*box, *caps.test_area))) continue;
    if (!*fid) {
      ++out.no_id;
      continue;
    }
    total += vertex_count(*shapes);
    if (total > caps.max_vertices && handed > 0) {
      out.truncated = true;
      return {};
    }
    if (box) {
      widen(out.extent, {(*box)[0], (*box)[1]});
      widen(out.extent, {(*box)[2], (*box)[3]});
    }
    into.sink.feature(Feature{**fid, std::move(*shapes)});
    ++handed;
    if (curved) ++out.curved;
    ++count;
  }
}

template <class Rows>
std::expected<void, DbError> read_all(Rows rows, const Caps& caps, const Reading& into) {
  return read_features(rows, caps, into);
}

// The share of the layer's box that the area covers, axis by axis; an axis along
// which the layer does not spread counts whole when the area crosses it.
double covered_share(const Box& area, const Box& layer) {
  double share = 1;
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const double lo = std::max(area[axis], layer[axis]);
    const double hi = std::min(area[axis + 2], layer[axis + 2]);
    if (hi < lo) return 0;
    const double width = layer[axis + 2] - layer[axis];
    if (width > 0) share *= (hi - lo) / width;
  }
  return share;
}

// Whether walking the table beside the index costs less than gathering the index's
// matches. The walk visits about `rows` / share rows to find its rows, each sought in
// the index by id; the gathering reads every match, about the table's rows times the
// share, then seeks the rows it keeps. In units of one gathered id, as timed plan by
// plan on layers of a million and ten million points (bench/layer_plans.sh): a walked
// row costs about 32, its seek by id in the index being no cheaper in a small index
// than in a large one; a sought row, beside the work every kept row costs, about 10.
bool walk_is_cheaper(sqlite3* db, const std::string& quoted_table, const Box& area,
                     const std::optional<Box>& layer, std::int64_t rows) {
  if (!layer) return false;
  const double share = covered_share(area, *layer);
  if (share <= 0) return false;
  const auto span = rowid_span(db, quoted_table);
  if (!span) return false;
  constexpr double kWalkedRow = 32;
  constexpr double kSoughtRow = 10;
  const double wanted = static_cast<double>(rows);
  const double matches = *span * share;
  const double walk = kWalkedRow * std::min(*span, wanted / share);
  const double gather = matches + kSoughtRow * std::min(matches, wanted);
  return walk < gather;
}

// The plan Chosen takes where every plan can serve: the scan of the whole index when
// every entry meets the area, otherwise the walk or the gathering, whichever costs less.
AreaPlan choose_among_others(sqlite3* db, const LayerIndex& index, std::string_view table,
                             const Box& area, const std::optional<Box>& layer_extent,
                             std::int64_t rows_wanted) {
  if (layer_extent && every_entry_meets(db, index, area, *layer_extent)) return AreaPlan::Scanned;
  return walk_is_cheaper(db, quote_identifier(table), area, layer_extent, rows_wanted)
             ? AreaPlan::Walked
             : AreaPlan::Gathered;
}

// Chosen's plan, or the one statement where the others cannot serve.
AreaPlan choose_plan(sqlite3* db, const LayerIndex& index, std::string_view table, const Box& area,
                     const std::optional<Box>& layer_extent, std::int64_t rows_wanted) {
  // The other plans lean on rowid naming the table's own row id and on the index
  // being SQLite's R-tree, whose ids are unique integers.
  if (!index.genuine || has_column_named_rowid(db, table)) return AreaPlan::Statement;
  return choose_among_others(db, index, table, area, layer_extent, rows_wanted);
}

// The rows of the area through the index, by the plan asked for (or the cheapest
// one). `statement_sql` is the one-statement plan, prepared first in every case so
// that a layer it cannot read fails the same way whatever the plan.
std::expected<void, DbError> read_area(sqlite3* db, const LayerIndex& index, std::string_view table,
                                       const std::string& column, const Box& area, const Caps& caps,
                                       AreaPlan plan, const Reading& into) {
  const LayerGeometry& out = into.out;
  const std::string quoted_table = quote_identifier(table);
  const std::string quoted_column = quote_identifier(column);
  const std::string statement_sql =
      "SELECT rowid, " + quoted_column + " FROM " + quoted_table +
      " WHERE rowid IN (SELECT id FROM " + quote_identifier(index.name) +
      " WHERE maxx >= ?2 AND minx <= ?4 AND maxy >= ?3 AND miny <= ?5) ORDER BY rowid LIMIT ?1";
  auto statement = prepare(db, statement_sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  const auto rows_wanted = static_cast<std::int64_t>(caps.limit + 1);

  if (plan != AreaPlan::Statement) {
    if (!index.genuine || has_column_named_rowid(db, table)) {
      plan = AreaPlan::Statement;
    } else if (plan == AreaPlan::Chosen || plan == AreaPlan::Scanned) {
      // The scan serves only an area whose matches are the whole index; asked for
      // another, it falls back to the choice.
      plan = choose_among_others(db, index, table, area, out.layer_extent, rows_wanted);
    }
  }
  if (plan == AreaPlan::Scanned) {
    if (auto scan = index_member_scan(db, index, quoted_table, quoted_column, rows_wanted)) {
      return read_all(StatementRows(std::move(*scan)), caps, into);
    }
    plan = AreaPlan::Gathered;
  }
  if (plan == AreaPlan::Walked) {
    if (auto walk = index_walk(db, index, quoted_table, quoted_column, area, rows_wanted)) {
      return read_all(StatementRows(std::move(*walk)), caps, into);
    }
    plan = AreaPlan::Gathered;
  }
  if (plan == AreaPlan::Gathered) {
    const auto keep = static_cast<std::size_t>(rows_wanted);
    if (auto ids = least_index_matches(db, index, area, keep, std::nullopt)) {
      auto seek = prepare(
          db, "SELECT rowid, " + quoted_column + " FROM " + quoted_table + " WHERE rowid = ?1");
      if (!seek) return std::unexpected(std::move(seek.error()));
      return read_all(GatheredRows(db, index, area, keep, std::move(*ids), std::move(*seek)), caps,
                      into);
    }
  }

  sqlite3_stmt* s = statement->get();
  for (const auto& bound :
       {bind_integer(s, 1, rows_wanted), bind_real(s, 2, area[0]), bind_real(s, 3, area[1]),
        bind_real(s, 4, area[2]), bind_real(s, 5, area[3])}) {
    if (!bound) return std::unexpected(bound.error());
  }
  return read_all(StatementRows(std::move(*statement)), caps, into);
}

// The features kept in the answer, for a caller that wants them whole.
class FeatureList final : public FeatureSink {
 public:
  void start(const LayerGeometry&) override {}
  void feature(Feature&& feature) override { features.push_back(std::move(feature)); }
  void restart() override { features.clear(); }

  std::vector<Feature> features;
};

}  // namespace

std::expected<LayerGeometry, DbError> read_layer_geometry(
    sqlite3* db, std::string_view table, std::int64_t limit, std::int64_t max_vertices,
    const std::optional<Box>& area, AreaPlan plan, const std::optional<std::string>& column) {
  FeatureList list;
  auto read = read_layer_features(db, table, limit, max_vertices, area, list, plan, column);
  if (read) read->features = std::move(list.features);
  return read;
}

std::expected<LayerGeometry, DbError> read_layer_features(
    sqlite3* db, std::string_view table, std::int64_t limit, std::int64_t max_vertices,
    const std::optional<Box>& area, FeatureSink& sink, AreaPlan plan,
    const std::optional<std::string>& column) {
  const ReadTransaction snapshot(db);

  auto registration = registered_column(db, table, column);
  if (!registration) return std::unexpected(not_a_layer(table));

  LayerGeometry out;
  out.table = std::string(table);
  out.geometry_column = registration->column;
  out.srs_id = registration->srs_id;
  if (out.srs_id) read_coordinate_system(db, *out.srs_id, out);
  if (area && !is_box(*area)) return std::unexpected(message_error(std::string(kNotABox)));
  out.area = area;

  const auto id = feature_id(db, table);
  if (!id) return std::unexpected(id.error());
  // An R-tree's ids are the rowids of a table; a view's features are named otherwise.
  const auto index = id->view ? std::nullopt : find_layer_index(db, table, registration->column);
  if (index) out.layer_extent = index_extent(db, *index);

  Caps caps;
  caps.limit = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 1));
  caps.max_vertices = static_cast<std::uint64_t>(std::max<std::int64_t>(max_vertices, 1));

  const auto read_whole = [&]() -> std::expected<void, DbError> {
    auto statement =
        prepare(db, "SELECT " + id->sql + ", " + quote_identifier(registration->column) + " FROM " +
                        quote_identifier(table) + " ORDER BY " + id->sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (area) caps.test_area = &*area;
    return read_all(StatementRows(std::move(*statement)), caps, Reading{out, sink});
  };
  sink.start(out);
  std::expected<void, DbError> read;
  if (area && index) {
    read =
        read_area(db, *index, table, registration->column, *area, caps, plan, Reading{out, sink});
    if (!read && fails_one_object(read.error())) {
      // An index that opens yet cannot be searched (its nodes damaged) is passed over
      // like a missing one: the layer is read and tested here.
      sink.restart();
      out.extent.reset();
      out.unreadable = out.empty = out.curved = out.no_id = 0;
      out.truncated = false;
      out.layer_extent.reset();
      read = read_whole();
    }
  } else {
    read = read_whole();
  }
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

std::expected<AreaPlan, DbError> chosen_area_plan(sqlite3* db, std::string_view table,
                                                  std::int64_t limit, const Box& area) {
  const ReadTransaction snapshot(db);
  auto registration = registered_column(db, table, std::nullopt);
  if (!registration) return std::unexpected(not_a_layer(table));
  if (!is_box(area)) return std::unexpected(message_error(std::string(kNotABox)));
  const auto id = feature_id(db, table);
  if (!id) return std::unexpected(id.error());
  const auto index = id->view ? std::nullopt : find_layer_index(db, table, registration->column);
  if (!index) return AreaPlan::Statement;
  return choose_plan(db, *index, table, area, index_extent(db, *index),
                     std::max<std::int64_t>(limit, 1) + 1);
}

}  // namespace corv::db
