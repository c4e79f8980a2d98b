/*
 * Tests check_change, which judges a proposed Change (cell update, insert, delete, new column or
 * new table) against an open file and returns the refusals and cautions to show before the change
 * is staged. For each test the fixture writes three files and opens them in Browse mode: a plain
 * database, a GeoPackage with a roads layer, and a file that carries the GeoPackage id but lacks
 * gpkg_geometry_columns. Most tests run every case through expect_cases against both the plain
 * file and the GeoPackage, so each case lists the two expected outcomes side by side. The message
 * texts are compared word for word, so any wording change in the guard has to be repeated here.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/guard.hpp"
#include "corv/db/open_db.hpp"
#include "db_test_support.hpp"
#include "staging_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;
using CautionList = std::vector<StagingCaution>;

// Gives gtest a readable form for a StagingCaution (level, subject, reason) when a list comparison
// fails.
inline void PrintTo(const StagingCaution& c, std::ostream* os) {
  *os << (c.level == CautionLevel::Refused ? "Refused" : "Caution") << " {" << c.subject << "} "
      << c.because;
}

// A cell edit on row id 1 that sets the column to the text x. The tests vary only the table and
// the column.
Change cell_update(Text table, Text column) {
  return Update{std::move(table), {"id", I{1}}, std::move(column), Text("x")};
}
// A TEXT column, nullable and without a default unless the caller says otherwise.
Change add_column(Text table, Text column, bool not_null = false,
                  std::optional<Literal> default_value = std::nullopt) {
  return AddColumn{std::move(table), std::move(column), "TEXT", not_null, std::move(default_value)};
}
// Every column is TEXT with both flags false. An empty names list gives a table with no columns,
// which the NewTables cases rely on.
Change create_table(Text table, std::vector<Text> names) {
  CreateTable c{std::move(table), {}};
  for (auto& name : names) c.columns.push_back({std::move(name), "TEXT", false, false});
  return c;
}

// kSqlite and kIsView begin with a space because the tests prepend the subject's name to them. The
// other texts stand alone.
constexpr const char* kSqlite =
    " belongs to SQLite itself, not to this file's contents. Changing it by hand corrupts the "
    "database rather than editing it.";
constexpr const char* kContentsCaution =
    "gpkg_contents is the list of what this file holds. QGIS and everything else read it to find "
    "the layers; a row removed here hides a table that is still there, and a row edited wrongly "
    "points them at something that is not.";
constexpr const char* kExtensions =
    "gpkg_extensions records the parts of this file that need a reader to understand something "
    "extra. Editing it does not change what the file contains, only what other programs are told "
    "to expect.";
constexpr const char* kSrsCaution =
    "gpkg_spatial_ref_sys holds the coordinate systems every layer refers to by number. Removing "
    "one a layer uses leaves that layer with no coordinate system, which does not show up until "
    "something tries to reproject it.";
constexpr const char* kGeometryColumns =
    "gpkg_geometry_columns says which column of which table holds geometry. Changed wrongly, a "
    "layer opens and draws nothing, and no error says why.";
constexpr const char* kUnregistersCaution =
    "Removing a row here unregisters a layer. The table and its data stay, and every program that "
    "reads this file stops knowing the layer exists.";
constexpr const char* kGeometryCellCaution =
    "That column is a geometry column, which is binary and is not something a cell editor can "
    "produce. Editing it as text would replace a shape with the words describing it.";
constexpr const char* kNeedsDefault =
    "A column that cannot be empty needs a default, because every row already in this table would "
    "have nothing in it. Give a default, or let the column be empty.";
constexpr const char* kIsView =
    " is a view, which holds no columns of its own: it shows the columns of whatever it selects. "
    "Add the column to the table underneath it.";

// The plain file has a geom BLOB column, a view, and a table named gpkg_contents, so the cases can
// show that such names alone draw no GeoPackage caution or geometry refusal.
constexpr const char* kPlainSql = R"(
  CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, geom BLOB);
  CREATE VIEW things AS SELECT name FROM people;
  CREATE TABLE gpkg_contents(table_name TEXT);
)";

// This runs after kGeoPackageTables, so the inserts land in the shared tables and register roads
// as a layer with geom as its geometry column. The file has no people table, which is why clashes
// with people are reported only for the plain file.
constexpr const char* kLayerSql = R"(
  PRAGMA application_id = 1196444487;
  CREATE TABLE roads(fid INTEGER PRIMARY KEY, geom BLOB, name TEXT);
  INSERT INTO gpkg_contents(table_name, data_type, identifier, srs_id)
    VALUES ('roads', 'features', 'roads', 4326);
  INSERT INTO gpkg_geometry_columns VALUES ('roads', 'geom', 'LINESTRING', 4326, 0, 0);
  CREATE VIEW things AS SELECT name FROM roads;
)";

class Guard : public ::testing::Test {
 protected:
  // The files are rebuilt in a fresh directory for every test, and all of them are written before
  // any is opened.
  void SetUp() override {
    exec(dir_ / "plain.db", kPlainSql);
    exec(dir_ / "layers.gpkg", std::string(testing::kGeoPackageTables) + kLayerSql);
    // Marked as a GeoPackage, but without the table of geometry columns.
    exec(dir_ / "marked.gpkg",
         "PRAGMA application_id = 1196444487; CREATE TABLE roads(geom BLOB);");
    plain_ = open("plain.db");
    gpkg_ = open("layers.gpkg");
    marked_ = open("marked.gpkg");
  }

  // A failed open is reported with its error text as a non-fatal expectation.
  OpenDb open(const char* name) {
    auto db = open_file(dir_ / name, OpenMode::Browse);
    EXPECT_TRUE(db.has_value()) << db_error_text(db.error());
    return std::move(*db);
  }

  TempDir dir_;
  OpenDb plain_, gpkg_, marked_;
};

// A labelled change and the lists expected from the plain file and from the GeoPackage, in the
// order check_change returns them.
struct Case {
  const char* what;
  Change change;
  CautionList plain;
  CautionList gpkg;
};

// The two assertions confirm that the files are what the cases assume, so a misdetected file stops
// the run at once instead of surfacing as confusing mismatches. ASSERT returns only from
// expect_cases.
void expect_cases(const OpenDb& plain, const OpenDb& gpkg, std::initializer_list<Case> cases) {
  ASSERT_FALSE(plain.geopackage);
  ASSERT_TRUE(gpkg.geopackage);
  for (const auto& c : cases) {
    EXPECT_EQ(check_change(plain, c.change), c.plain) << c.what << " (plain file)";
    EXPECT_EQ(check_change(gpkg, c.change), c.gpkg) << c.what << " (GeoPackage)";
  }
}

// Any table whose name starts with sqlite_, in any letter case, is refused for every kind of
// change with only the SQLite reason. For example, the new column on sqlite_master has a blank
// name and is NOT NULL without a default, yet only one refusal comes back. Neither 'sqlite' nor '
// sqlite_master' matches, so the prefix test neither trims nor accepts a missing underscore.
TEST_F(Guard, SqlitesOwnTablesAreRefusedAloneForEveryKindOfEdit) {
  expect_cases(plain_, gpkg_,
               {
                   {"update",
                    cell_update("SQLITE_SEQUENCE", "seq"),
                    {refused("SQLITE_SEQUENCE", Text("SQLITE_SEQUENCE") + kSqlite)},
                    {refused("SQLITE_SEQUENCE", Text("SQLITE_SEQUENCE") + kSqlite)}},
                   {"seven characters",
                    Delete{"sqlite_", {"id", I{1}}},
                    {refused("sqlite_", Text("sqlite_") + kSqlite)},
                    {refused("sqlite_", Text("sqlite_") + kSqlite)}},
                   {"six characters", Delete{"sqlite", {"id", I{1}}}, {}, {}},
                   {"insert",
                    Insert{"Sqlite_Stat1", {"tbl"}, {Text("t")}},
                    {refused("Sqlite_Stat1", Text("Sqlite_Stat1") + kSqlite)},
                    {refused("Sqlite_Stat1", Text("Sqlite_Stat1") + kSqlite)}},
                   {"a new table with no columns",
                    create_table("sqlite_x", {}),
                    {refused("sqlite_x", Text("sqlite_x") + kSqlite)},
                    {refused("sqlite_x", Text("sqlite_x") + kSqlite)}},
                   {"a new column with every fault",
                    add_column("sqlite_master", " ", true),
                    {refused("sqlite_master", Text("sqlite_master") + kSqlite)},
                    {refused("sqlite_master", Text("sqlite_master") + kSqlite)}},
                   {"a leading space is another name", cell_update(" sqlite_master", "x"), {}, {}},
               });
}

// gpkg_contents, gpkg_spatial_ref_sys, gpkg_extensions and gpkg_geometry_columns each draw a
// caution, matched in any letter case, but only in a GeoPackage. A delete from gpkg_contents adds
// the unregistering caution after the general one. Other gpkg_ tables, such as gpkg_tile_matrix,
// draw nothing.
TEST_F(Guard, GeoPackageTablesAreExplainedOnlyInAGeoPackage) {
  expect_cases(plain_, gpkg_,
               {
                   {"delete from contents, any case",
                    Delete{"GPKG_Contents", {"table_name", Text("roads")}},
                    {},
                    {caution("GPKG_Contents", kContentsCaution),
                     caution("GPKG_Contents", kUnregistersCaution)}},
                   {"insert into srs",
                    Insert{"gpkg_spatial_ref_sys", {"srs_id"}, {I{3857}}},
                    {},
                    {caution("gpkg_spatial_ref_sys", kSrsCaution)}},
                   {"update of extensions",
                    cell_update("gpkg_extensions", "scope"),
                    {},
                    {caution("gpkg_extensions", kExtensions)}},
                   {"delete from geometry columns",
                    Delete{"gpkg_geometry_columns", {"table_name", Text("x")}},
                    {},
                    {caution("gpkg_geometry_columns", kGeometryColumns)}},
                   {"update of contents",
                    cell_update("gpkg_contents", "identifier"),
                    {},
                    {caution("gpkg_contents", kContentsCaution)}},
                   {"a new column on srs",
                    add_column("gpkg_spatial_ref_sys", "note"),
                    {},
                    {caution("gpkg_spatial_ref_sys", kSrsCaution)}},
                   {"not one of the four", cell_update("gpkg_tile_matrix", "zoom"), {}, {}},
                   {"a delete elsewhere", Delete{"roads", {"fid", I{1}}}, {}, {}},
               });
}

// Updating the registered geometry column of a layer is refused only in the GeoPackage. Table and
// column are matched in any letter case, and the subject keeps the spelling the change used. An
// insert into the column passes, and a geom column outside a registered layer counts for nothing.
TEST_F(Guard, GeometryCellsOfALayerAreRefusedWhateverTheLetterCase) {
  expect_cases(
      plain_, gpkg_,
      {
          {"the geometry column",
           cell_update("roads", "geom"),
           {},
           {refused("roads.geom", kGeometryCellCaution)}},
          {"in other letter case",
           cell_update("Roads", "GEOM"),
           {},
           {refused("Roads.GEOM", kGeometryCellCaution)}},
          {"another column of the layer", cell_update("roads", "name"), {}, {}},
          {"a column called geom elsewhere", cell_update("people", "geom"), {}, {}},
          {"an insert of a geometry", Insert{"roads", {"geom"}, {Text("POINT(1 2)")}}, {}, {}},
      });
}

// A row whose key is left empty cannot be found again: refused in any file, whatever
// the key column's type, for Null and for a NaN, which SQLite keeps as NULL.
TEST_F(Guard, ACellEditMayNotEmptyItsRowsKey) {
  // An update of row id 2 in people. Only the column and the new value vary between cases.
  const auto emptied = [](Text column, Literal value) {
    return Update{"people", {"id", I{2}}, std::move(column), std::move(value)};
  };
  const std::string kKey = "id is the row's key, so it cannot be left empty.";
  // Zero and empty text are values, so they pass. In the last case geom is the row's key because
  // the Update names it so, and in the GeoPackage the key refusal comes before the geometry
  // refusal.
  expect_cases(plain_, gpkg_,
               {
                   {"Null",
                    emptied("id", Null{}),
                    {refused("people.id", kKey)},
                    {refused("people.id", kKey)}},
                   {"a NaN",
                    emptied("id", std::numeric_limits<double>::quiet_NaN()),
                    {refused("people.id", kKey)},
                    {refused("people.id", kKey)}},
                   {"the key column in other letter case",
                    emptied("ID", Null{}),
                    {refused("people.ID", "ID is the row's key, so it cannot be left empty.")},
                    {refused("people.ID", "ID is the row's key, so it cannot be left empty.")}},
                   {"a text key",
                    Update{"tags", {"code", Text("a")}, "code", Null{}},
                    {refused("tags.code", "code is the row's key, so it cannot be left empty.")},
                    {refused("tags.code", "code is the row's key, so it cannot be left empty.")}},
                   {"another value for the key", emptied("id", I{0}), {}, {}},
                   {"empty text is a value", emptied("id", Text("")), {}, {}},
                   {"another column left empty", emptied("name", Null{}), {}, {}},
                   {"in a layer, beside its geometry",
                    Update{"roads", {"geom", I{1}}, "geom", Null{}},
                    {refused("roads.geom", "geom is the row's key, so it cannot be left empty.")},
                    {refused("roads.geom", "geom is the row's key, so it cannot be left empty."),
                     refused("roads.geom", kGeometryCellCaution)}},
               });
}

// On the marked file the geometry lookup has no gpkg_geometry_columns to read, and that failure
// yields no refusal. The name-based caution for gpkg_contents still appears.
TEST_F(Guard, AFailedCountQueryIsNoFinding) {
  ASSERT_TRUE(marked_.geopackage);
  EXPECT_EQ(check_change(marked_, cell_update("roads", "geom")), CautionList{});
  EXPECT_EQ(check_change(marked_, cell_update("gpkg_contents", "x")),
            CautionList{caution("gpkg_contents", kContentsCaution)});
}

// Refusals come out in this order: missing name, NOT NULL without a default, name clash, then
// view, each with its own subject. A name made of any whitespace, including no-break and
// ideographic spaces, is missing. Clashes ignore ASCII letter case but not a trailing space, and
// the message keeps the new column's spelling. A Null default counts as none, while an integer 0
// is enough. A table that does not exist draws nothing.
TEST_F(Guard, NewColumns) {
  expect_cases(
      plain_, gpkg_,
      {
          {"a view, no name, not null without a default",
           add_column("things", "  ", true),
           {refused("things", "A column needs a name."), refused("things.  ", kNeedsDefault),
            refused("things", Text("things") + kIsView)},
           {refused("things", "A column needs a name."), refused("things.  ", kNeedsDefault),
            refused("things", Text("things") + kIsView)}},
          {"the view in other letter case",
           add_column("THINGS", "extra"),
           {refused("THINGS", Text("THINGS") + kIsView)},
           {refused("THINGS", Text("THINGS") + kIsView)}},
          {"a name the view already shows",
           add_column("things", "NAME"),
           {refused("things.NAME", "things already has a column called NAME."),
            refused("things", Text("things") + kIsView)},
           {refused("things.NAME", "things already has a column called NAME."),
            refused("things", Text("things") + kIsView)}},
          {"an existing name in other letter case",
           add_column("people", "Name"),
           {refused("people.Name", "people already has a column called Name.")},
           {}},
          {"an existing name with a space is another name", add_column("people", "name "), {}, {}},
          {"not null with an integer default",
           add_column("people", "n", true, Literal(I{0})),
           {},
           {}},
          {"not null with a Null default",
           add_column("people", "n", true, Literal(Null{})),
           {refused("people.n", kNeedsDefault)},
           {refused("people.n", kNeedsDefault)}},
          {"nullable without a default", add_column("people", "n"), {}, {}},
          {"a table that is not there", add_column("nowhere", "n"), {}, {}},
          {"a blank name of odd spaces",
           add_column("people", "\u00A0\u3000"),
           {refused("people", "A column needs a name.")},
           {refused("people", "A column needs a name.")}},
      });
}

// Table and column names are trimmed before comparing, so ' Things ' clashes with the view things
// and ' ID ' repeats id, and the messages show the trimmed spelling. There is one refusal for each
// column that repeats an earlier name, giving ID then id for {id, ID, id}. Blank columns produce a
// single refusal and do not count as repeats. In the GeoPackage the gpkg_contents caution comes
// before the clash refusal.
TEST_F(Guard, NewTables) {
  expect_cases(
      plain_, gpkg_,
      {
          {"repeated names",
           create_table("pets", {"id", " ID ", "id"}),
           {refused("pets", "Two columns are called ID."),
            refused("pets", "Two columns are called id.")},
           {refused("pets", "Two columns are called ID."),
            refused("pets", "Two columns are called id.")}},
          {"no columns",
           create_table("pets", {}),
           {refused("pets", "A table needs at least one column.")},
           {refused("pets", "A table needs at least one column.")}},
          {"a view of that name",
           create_table(" Things ", {"a"}),
           {refused(" Things ", "This file already has a table or view called Things.")},
           {refused(" Things ", "This file already has a table or view called Things.")}},
          {"a table of that name",
           create_table("PEOPLE", {"a"}),
           {refused("PEOPLE", "This file already has a table or view called PEOPLE.")},
           {}},
          {"no name, one column without one",
           create_table("   ", {"a", ""}),
           {refused("   ", "A table needs a name."), refused("   ", "Every column needs a name.")},
           {refused("   ", "A table needs a name."), refused("   ", "Every column needs a name.")}},
          {"several columns without a name",
           create_table("t", {"", " ", "a", "", "A"}),
           {refused("t", "Every column needs a name."), refused("t", "Two columns are called A.")},
           {refused("t", "Every column needs a name."), refused("t", "Two columns are called A.")}},
          {"only ASCII letters fold", create_table("t", {"\u00C9", "\u00E9"}), {}, {}},
          {"a GeoPackage table name",
           create_table("gpkg_contents", {"a"}),
           {refused("gpkg_contents",
                    "This file already has a table or view called gpkg_contents.")},
           {caution("gpkg_contents", kContentsCaution),
            refused("gpkg_contents",
                    "This file already has a table or view called gpkg_contents.")}},
          {"a fresh table", create_table("pets", {"id", "name"}), {}, {}},
      });
}

}  // namespace
}  // namespace corv::db
