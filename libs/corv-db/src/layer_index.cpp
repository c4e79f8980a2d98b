#include "layer_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "corv/db/quote.hpp"

namespace corv::db {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A little more than the R-tree's outward rounding of a bound moves it, relative to
// the bound: a 32-bit float's step is 2^-23 of it, and the rounding takes up to two.
constexpr double kRoundingSteps = 0x1p-20;

// Doubles mapped onto unsigned integers in the same order, so that a search can halve
// the range between two of them. NaN never lies between -inf and +inf here.
std::uint64_t order_key(double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double from_order_key(std::uint64_t key) {
  const std::uint64_t bits = (key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key;
  return std::bit_cast<double>(bits);
}

std::optional<std::string> table_list_type(sqlite3* db, const std::string& name) {
  auto s = prepare(db, "SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = ?1");
  if (!s || !bind_text(s->get(), 1, name)) return std::nullopt;
  auto row = step(s->get());
  if (!row || !*row) return std::nullopt;
  auto type = column_text(s->get(), 0);
  if (!type) return std::nullopt;
  return std::move(*type);
}

// One bound of the index by search: with `least`, the smallest v such that some
// entry has column <= v, which is min(column); otherwise the greatest v such that
// some entry has column >= v, max(column). Each probe is answered from the tree's
// upper boxes, which bound their entries, with at most one path down.
class BoundSearch {
 public:
  static std::expected<std::optional<double>, DbError> run(sqlite3* db, const std::string& index,
                                                           std::string_view column, bool least) {
    auto s = prepare(db, "SELECT " + std::string(column) + " FROM " + index + " WHERE " +
                             std::string(column) + (least ? " <= ?1" : " >= ?1") + " LIMIT 1");
    if (!s) return std::unexpected(std::move(s.error()));
    BoundSearch search(std::move(*s));
    auto first = search.witness(least ? kInfinity : -kInfinity);
    if (!first || !*first) return first;
    std::uint64_t lo = least ? order_key(-kInfinity) : order_key(**first);
    std::uint64_t hi = least ? order_key(**first) : order_key(kInfinity);
    // The bound lies in [lo, hi]; every probe that finds an entry narrows the range
    // to that entry's value, every probe that finds none by half.
    while (lo < hi) {
      const std::uint64_t mid = least ? lo + (hi - lo) / 2 : hi - (hi - lo) / 2;
      auto found = search.witness(from_order_key(mid));
      if (!found) return found;
      // A found value equal to the probe may lie on the other side of it (0 and -0),
      // so the range is never widened past the probe.
      if (least) {
        if (*found) {
          hi = std::min(order_key(**found), mid);
        } else {
          lo = mid + 1;
        }
      } else {
        if (*found) {
          lo = std::max(order_key(**found), mid);
        } else {
          hi = mid - 1;
        }
      }
    }
    // The value as stored, read from the first entry that holds it.
    return search.witness(from_order_key(lo));
  }

 private:
  explicit BoundSearch(Statement statement) : statement_(std::move(statement)) {}

  // The column's value in the first entry that meets the probe, or none.
  std::expected<std::optional<double>, DbError> witness(double probe) {
    sqlite3_stmt* s = statement_.get();
    sqlite3_reset(s);
    if (auto bound = bind_real(s, 1, probe); !bound) {
      return std::unexpected(std::move(bound.error()));
    }
    auto row = step(s);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    const int type = sqlite3_column_type(s, 0);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
      return std::unexpected(access_error("an index bound is not a number"));
    }
    return sqlite3_column_double(s, 0);
  }

  Statement statement_;
};

std::optional<Box> extent_by_statement(sqlite3* db, const LayerIndex& index) {
  auto s = prepare(
      db, "SELECT min(minx), min(miny), max(maxx), max(maxy) FROM " + quote_identifier(index.name));
  if (!s) return std::nullopt;
  auto row = step(s->get());
  if (!row || !*row) return std::nullopt;
  Box box{};
  for (int i = 0; i < 4; ++i) {
    const int type = sqlite3_column_type(s->get(), i);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
    box[static_cast<std::size_t>(i)] = sqlite3_column_double(s->get(), i);
  }
  return box;
}

std::optional<Box> extent_by_search(sqlite3* db, const LayerIndex& index, bool& failed) {
  const std::string quoted = quote_identifier(index.name);
  struct Bound {
    const char* column;
    bool least;
  };
  constexpr Bound kBounds[] = {{"minx", true}, {"miny", true}, {"maxx", false}, {"maxy", false}};
  Box box{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto bound = BoundSearch::run(db, quoted, kBounds[i].column, kBounds[i].least);
    if (!bound) {
      failed = true;
      return std::nullopt;
    }
    if (!*bound) return std::nullopt;  // no entries
    box[i] = **bound;
  }
  return box;
}

}  // namespace

std::expected<void, DbError> bind_real(sqlite3_stmt* statement, int index, double value) {
  const int rc = sqlite3_bind_double(statement, index, value);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(sqlite3_db_handle(statement), rc));
  return {};
}

std::optional<LayerIndex> find_layer_index(sqlite3* db, std::string_view table,
                                           std::string_view column) {
  LayerIndex index;
  index.name = "rtree_" + std::string(table) + "_" + std::string(column);
  auto present = prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!present || !bind_text(present->get(), 1, index.name)) return std::nullopt;
  auto row = step(present->get());
  if (!row || !*row) return std::nullopt;
  if (!prepare(db, "SELECT minx FROM " + quote_identifier(index.name) + " LIMIT 1")) {
    return std::nullopt;
  }
  // SQLite names the rowid shadow table of an R-tree only when the table before it is
  // one (or the other module with such a table, which has no minx column).
  index.genuine = table_list_type(db, index.name) == "virtual" &&
                  table_list_type(db, index.name + "_rowid") == "shadow";
  return index;
}

std::optional<Box> index_extent(sqlite3* db, const LayerIndex& index) {
  if (index.genuine) {
    bool failed = false;
    auto box = extent_by_search(db, index, failed);
    if (!failed) return box;
  }
  return extent_by_statement(db, index);
}

bool holds(const Box& outer, const Box& inner) {
  return outer[0] <= inner[0] && outer[1] <= inner[1] && outer[2] >= inner[2] &&
         outer[3] >= inner[3];
}

bool every_entry_meets(sqlite3* db, const LayerIndex& index, const Box& area, const Box& extent) {
  if (holds(area, extent)) return true;
  // Only an area short of the extent by a few rounding steps is worth asking about: one
  // drawn well inside the data almost always misses some entry.
  const auto slack = [](double v) {
    return std::fabs(v) * kRoundingSteps + std::numeric_limits<float>::min();
  };
  const Box widened = {area[0] - slack(area[0]), area[1] - slack(area[1]), area[2] + slack(area[2]),
                       area[3] + slack(area[3])};
  if (!index.genuine || !holds(widened, extent)) return false;
  const std::string quoted = quote_identifier(index.name);
  struct Side {
    const char* test;  // an entry wholly beyond the side
    std::size_t bound;
  };
  constexpr Side kSides[] = {
      {"maxx < ?1", 0}, {"maxy < ?1", 1}, {"minx > ?1", 2}, {"miny > ?1", 3}};
  for (const Side& side : kSides) {
    // Answered from the tree's upper boxes: only the nodes along that side are read.
    auto s = prepare(db, "SELECT 1 FROM " + quoted + " WHERE " + side.test + " LIMIT 1");
    if (!s || !bind_real(s->get(), 1, area[side.bound])) return false;
    auto row = step(s->get());
    if (!row || *row) return false;
  }
  return true;
}

bool has_column_named_rowid(sqlite3* db, std::string_view table) {
  const std::string_view params[] = {table};
  const auto count = query_integer(
      db, "SELECT count(*) FROM pragma_table_info(?1) WHERE name = 'rowid' COLLATE NOCASE", params);
  return !count || *count != 0;
}

std::optional<Statement> index_member_scan(sqlite3* db, const LayerIndex& index,
                                           const std::string& quoted_table,
                                           const std::string& quoted_column, std::int64_t rows) {
  auto s = prepare(db, "SELECT rowid, " + quoted_column + " FROM " + quoted_table +
                           " AS layer WHERE EXISTS (SELECT 1 FROM " +
                           quote_identifier(index.name + "_rowid") +
                           " AS entry WHERE entry.rowid = layer.rowid) ORDER BY rowid LIMIT ?1");
  if (!s || !bind_integer(s->get(), 1, rows)) return std::nullopt;
  return std::move(*s);
}

std::string index_walk_sql(const LayerIndex& index, const std::string& quoted_table,
                           const std::string& quoted_column) {
  // CROSS JOIN keeps the table outside, so rowid order needs no sort and LIMIT ends the
  // walk; the R-tree answers each row by its id.
  return "SELECT layer.rowid, layer." + quoted_column + " FROM " + quoted_table +
         " AS layer CROSS JOIN " + quote_identifier(index.name) +
         " AS entry ON entry.id = layer.rowid WHERE entry.maxx >= ?2 AND entry.minx <= ?4 AND "
         "entry.maxy >= ?3 AND entry.miny <= ?5 ORDER BY layer.rowid LIMIT ?1";
}

std::optional<Statement> index_walk(sqlite3* db, const LayerIndex& index,
                                    const std::string& quoted_table,
                                    const std::string& quoted_column, const Box& area,
                                    std::int64_t rows) {
  auto s = prepare(db, index_walk_sql(index, quoted_table, quoted_column));
  if (!s || !bind_integer(s->get(), 1, rows)) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    if (!bind_real(s->get(), i + 2, area[static_cast<std::size_t>(i)])) return std::nullopt;
  }
  return std::move(*s);
}

std::optional<double> rowid_span(sqlite3* db, const std::string& quoted_table) {
  // Two statements: SQLite reads min() or max() of the rowid from one end of the
  // table only when it is the statement's sole aggregate.
  auto least = query_integer(db, "SELECT min(rowid) FROM " + quoted_table);
  auto greatest = query_integer(db, "SELECT max(rowid) FROM " + quoted_table);
  if (!least || !greatest || *greatest < *least) return std::nullopt;
  return static_cast<double>(*greatest) - static_cast<double>(*least) + 1;
}

std::expected<IndexMatches, DbError> least_index_matches(sqlite3* db, const LayerIndex& index,
                                                         const Box& area, std::size_t keep,
                                                         std::optional<std::int64_t> after) {
  auto s = prepare(db, "SELECT id FROM " + quote_identifier(index.name) +
                           " WHERE maxx >= ?1 AND minx <= ?3 AND maxy >= ?2 AND miny <= ?4" +
                           (after ? " AND id > ?5" : ""));
  if (!s) return std::unexpected(std::move(s.error()));
  for (int i = 0; i < 4; ++i) {
    if (auto bound = bind_real(s->get(), i + 1, area[static_cast<std::size_t>(i)]); !bound) {
      return std::unexpected(std::move(bound.error()));
    }
  }
  if (after) {
    if (auto bound = bind_integer(s->get(), 5, *after); !bound) {
      return std::unexpected(std::move(bound.error()));
    }
  }
  // Ids are gathered up to twice `keep`, then cut to the least `keep`; the least id
  // cut sets a bound that most later ids fail at one comparison.
  IndexMatches matches;
  auto& ids = matches.ids;
  std::optional<std::int64_t> least_cut;
  const auto cut = [&] {
    const auto kept = ids.begin() + static_cast<std::ptrdiff_t>(keep);
    std::ranges::nth_element(ids, kept);
    if (kept != ids.end()) least_cut = *kept;
    ids.erase(kept, ids.end());
    matches.more = true;
  };
  for (;;) {
    auto row = step(s->get());
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    const std::int64_t id = sqlite3_column_int64(s->get(), 0);
    if (least_cut && id >= *least_cut) {
      matches.more = true;
      continue;
    }
    ids.push_back(id);
    if (ids.size() / 2 >= keep) cut();
  }
  if (ids.size() > keep) cut();
  std::ranges::sort(ids);
  return matches;
}

}  // namespace corv::db
