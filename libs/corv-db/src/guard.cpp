/*
 * Vets one staged change against the open database before it is applied and returns its refusals
 * and cautions. check_change first refuses any table whose name starts with sqlite_ in any case,
 * and returns at once. In a GeoPackage it then adds a caution for any of four registry tables, and
 * hands Update, AddColumn and CreateTable changes to their own checks. Checks do not stop at the
 * first refusal, so one change can collect several findings. A lookup query that fails is treated
 * as finding nothing, not as an error.
 */
#include "corv/db/guard.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ascii_fold.hpp"
#include "corv/db/schema.hpp"
#include "corv/db/sql.hpp"
#include "corv/db/staging_text.hpp"
#include "corv/text/utf8.hpp"

namespace corv::db {
namespace {

// Compares names case-insensitively through lower() on both sides; ?1 is the table and ?2 the
// column.
constexpr std::string_view kGeometryColumnCount =
    "SELECT count(*) FROM gpkg_geometry_columns\n"
    "WHERE lower(table_name) = lower(?1) AND lower(column_name) = lower(?2)";
constexpr std::string_view kViewCount =
    "SELECT count(*) FROM sqlite_master WHERE type = 'view' AND lower(name) = lower(?1)";
constexpr std::string_view kTableOrViewCount =
    "SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view') AND lower(name) = "
    "lower(?1)";

// Pairs a registry table's name with the caution shown when it is edited.
struct SystemTable {
  std::string_view name;
  std::string_view because;
};

// Consulted only when the file is a GeoPackage, and matched with same_ascii_folded, so
// GPKG_CONTENTS matches too.
constexpr SystemTable kGeoPackageTables[] = {
    {"gpkg_contents",
     "gpkg_contents is the list of what this file holds. QGIS and everything else read it to "
     "find the layers; a row removed here hides a table that is still there, and a row edited "
     "wrongly points them at something that is not."},
    {"gpkg_extensions",
     "gpkg_extensions records the parts of this file that need a reader to understand something "
     "extra. Editing it does not change what the file contains, only what other programs are "
     "told to expect."},
    {"gpkg_spatial_ref_sys",
     "gpkg_spatial_ref_sys holds the coordinate systems every layer refers to by number. Removing "
     "one a layer uses leaves that layer with no coordinate system, which does not show up until "
     "something tries to reproject it."},
    {"gpkg_geometry_columns",
     "gpkg_geometry_columns says which column of which table holds geometry. Changed wrongly, a "
     "layer opens and draws nothing, and no error says why."},
};

// Strings of different lengths never match; otherwise each pair of bytes is compared after fold.
bool same_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A name exactly equal to "sqlite_" matches; shorter names never do.
bool belongs_to_sqlite(std::string_view table) {
  constexpr std::string_view kPrefix = "sqlite_";
  return table.size() >= kPrefix.size() &&
         same_ascii_folded(table.substr(0, kPrefix.size()), kPrefix);
}

// Every Change alternative has a table member. The result refers into the change, so it must not
// outlive it.
const std::string& table_of(const Change& change) {
  return std::visit([](const auto& c) -> const std::string& { return c.table; }, change);
}

// A count of the schema, or none when the query fails.
std::optional<std::int64_t> count(const OpenDb& db, std::string_view sql,
                                  std::initializer_list<std::string_view> params) {
  // The span views the initializer list and is valid only for this call. The query's error is
  // dropped.
  auto n = query_integer(db.connection.get(), sql, std::span(params.begin(), params.size()));
  if (!n) return std::nullopt;
  return *n;
}

// Keeps findings in the order they are added. take moves the list out, so it is called once, at
// the end.
class Findings {
 public:
  void refuse(std::string subject, std::string because) {
    list_.push_back({CautionLevel::Refused, std::move(subject), std::move(because)});
  }
  void caution(std::string subject, std::string because) {
    list_.push_back({CautionLevel::Caution, std::move(subject), std::move(because)});
  }
  std::vector<StagingCaution> take() { return std::move(list_); }

 private:
  std::vector<StagingCaution> list_;
};

// The key check runs for any file and the geometry check only for a GeoPackage, so one column can
// draw two refusals.
void check_update(const OpenDb& db, const Update& u, Findings& findings) {
  if (empties_its_key(u)) {
    findings.refuse(u.table + "." + u.column,
                    u.column + " is the row's key, so it cannot be left empty.");
  }
  if (!db.geopackage) return;
  // A failed count is read as "not a geometry column".
  const auto geometry = count(db, kGeometryColumnCount, {u.table, u.column});
  if (geometry && *geometry > 0) {
    findings.refuse(u.table + "." + u.column,
                    "That column is a geometry column, which is binary and is not something a "
                    "cell editor can produce. Editing it as text would replace a shape with the "
                    "words describing it.");
  }
}

void check_add_column(const OpenDb& db, const AddColumn& a, Findings& findings) {
  if (corv::text::trim(a.column).empty()) findings.refuse(a.table, "A column needs a name.");
  // An explicit Null default counts as no default: not_null with a Null default is refused.
  const bool no_default = !a.default_value || std::holds_alternative<Null>(*a.default_value);
  if (a.not_null && no_default) {
    findings.refuse(a.table + "." + a.column,
                    "A column that cannot be empty needs a default, because every row already in "
                    "this table would have nothing in it. Give a default, or let the column be "
                    "empty.");
  }
  // A failed read of the columns is no finding; the view check still runs.
  if (const auto columns = table_columns(db.connection.get(), a.table)) {
    for (const auto& column : *columns) {
      // Matches existing names with folding, so adding Name to a table that has name is refused. A
      // break stops at the first match.
      if (same_ascii_folded(column.name, a.column)) {
        findings.refuse(a.table + "." + a.column,
                        a.table + " already has a column called " + a.column + ".");
        break;
      }
    }
  }
  // This check runs even when the column list could not be read or a refusal was already added.
  const auto views = count(db, kViewCount, {a.table});
  if (views && *views > 0) {
    findings.refuse(a.table, a.table +
                                 " is a view, which holds no columns of its own: it shows the "
                                 "columns of whatever it selects. Add the column to the table "
                                 "underneath it.");
  }
}

void check_create_table(const OpenDb& db, const CreateTable& c, Findings& findings) {
  // The trimmed name is used for the emptiness check and the existence lookup, while findings name
  // the untrimmed c.table.
  const std::string_view name = corv::text::trim(c.table);
  if (name.empty()) findings.refuse(c.table, "A table needs a name.");
  if (c.columns.empty()) findings.refuse(c.table, "A table needs at least one column.");
  const bool unnamed = std::ranges::any_of(
      c.columns, [](const NewColumn& column) { return corv::text::trim(column.name).empty(); });
  if (unnamed) findings.refuse(c.table, "Every column needs a name.");
  // Each repetition of an earlier name is its own finding; unnamed columns take no part.
  std::vector<std::string> seen;
  for (const auto& column : c.columns) {
    const std::string_view trimmed = corv::text::trim(column.name);
    if (trimmed.empty()) continue;
    std::string key = folded(trimmed);
    if (std::ranges::find(seen, key) != seen.end()) {
      findings.refuse(c.table, "Two columns are called " + std::string(trimmed) + ".");
    }
    seen.push_back(std::move(key));
  }
  // Runs even for an empty name; the lookup then simply matches nothing.
  const auto existing = count(db, kTableOrViewCount, {name});
  if (existing && *existing > 0) {
    findings.refuse(c.table,
                    "This file already has a table or view called " + std::string(name) + ".");
  }
}

}  // namespace

// Only the key column counts, compared with folding. It is emptied only by Null or a NaN double;
// empty text or zero passes.
bool empties_its_key(const Update& update) {
  if (!same_ascii_folded(update.column, update.key.column)) return false;
  if (std::holds_alternative<Null>(update.value)) return true;
  const auto* real = std::get_if<double>(&update.value);
  return real != nullptr && std::isnan(*real);
}

std::vector<StagingCaution> check_change(const OpenDb& db, const Change& change) {
  Findings findings;
  const std::string& table = table_of(change);
  if (belongs_to_sqlite(table)) {
    findings.refuse(table, table +
                               " belongs to SQLite itself, not to this file's contents. Changing "
                               "it by hand corrupts the database rather than editing it.");
    // The remaining checks are skipped, so a SQLite table gets this refusal alone.
    return findings.take();
  }
  // These are cautions, so checking continues below.
  if (db.geopackage) {
    for (const auto& system : kGeoPackageTables) {
      if (same_ascii_folded(table, system.name))
        findings.caution(table, std::string(system.because));
    }
  }
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Delete>) {
          // Deleting from gpkg_contents gets this caution in addition to the registry caution
          // added above. Change kinds not listed here get only the earlier checks.
          if (db.geopackage && same_ascii_folded(table, "gpkg_contents")) {
            findings.caution(table,
                             "Removing a row here unregisters a layer. The table and its data "
                             "stay, and every program that reads this file stops knowing the "
                             "layer exists.");
          }
        } else if constexpr (std::is_same_v<T, Update>) {
          check_update(db, c, findings);
        } else if constexpr (std::is_same_v<T, AddColumn>) {
          check_add_column(db, c, findings);
        } else if constexpr (std::is_same_v<T, CreateTable>) {
          check_create_table(db, c, findings);
        }
      },
      change);
  return findings.take();
}

}  // namespace corv::db
