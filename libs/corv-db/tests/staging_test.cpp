/*
 * Checks the staged-change list. push_change merges a re-edited cell into its earlier place;
 * push_staged records each push, and take_back_last undoes them. staged_sentences and staged_sql
 * describe the list, and cautions_for reads a browsed GeoPackage to warn about or refuse what is
 * staged. StagedChanges pairs the list with its pushes; when the pushes are missing,
 * take_back_last just drops the last change.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/open_db.hpp"
#include "corv/db/staging.hpp"
#include "db_test_support.hpp"
#include "staging_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;

// Both helpers find the row by the column id.
Change update_by_id(Text table, Literal key, Text column, Literal value) {
  return Update{std::move(table), {"id", std::move(key)}, std::move(column), std::move(value)};
}
Change remove(Text table, Literal key) { return Delete{std::move(table), {"id", std::move(key)}}; }

TEST(PushChange, AReEditedCellKeepsItsPlaceAndEverythingElseIsAppended) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    StagedList before;
    Change added;
    StagedList after;
  };
  // A later update with the same table, key column, key value and edited column replaces the
  // earlier one in its place, with the new key and value. Keys match only within one type: reals
  // by number (0.0 and -0.0 match), NaN never, Null always, and names with letter case. Deletions,
  // inserts and new columns are appended even when equal.
  const Case cases[] = {
      {"into an empty list",
       {},
       update_by_id("people", I{7}, "name", Text("Ann")),
       {update_by_id("people", I{7}, "name", Text("Ann"))}},
      {"the same cell twice",
       {update_by_id("people", I{7}, "name", Text("Ann"))},
       update_by_id("people", I{7}, "name", Text("Bo")),
       {update_by_id("people", I{7}, "name", Text("Bo"))}},
      {"in its place, ahead of a later deletion",
       {update_by_id("t", I{1}, "a", I{1}), remove("t", I{2})},
       update_by_id("t", I{1}, "a", I{5}),
       {update_by_id("t", I{1}, "a", I{5}), remove("t", I{2})}},
      {"in its place, ahead of a later change of the row's key",
       {update_by_id("t", I{1}, "name", Text("A")), update_by_id("t", I{1}, "id", I{9}),
        remove("t", I{1})},
       update_by_id("t", I{1}, "name", Text("B")),
       {update_by_id("t", I{1}, "name", Text("B")), update_by_id("t", I{1}, "id", I{9}),
        remove("t", I{1})}},
      {"an integer and a real key are two rows",
       {update_by_id("t", I{7}, "a", I{1})},
       update_by_id("t", 7.0, "a", I{2}),
       {update_by_id("t", I{7}, "a", I{1}), update_by_id("t", 7.0, "a", I{2})}},
      {"a number and its digits are two rows",
       {update_by_id("t", I{5}, "a", I{1})},
       update_by_id("t", Text("5"), "a", I{2}),
       {update_by_id("t", I{5}, "a", I{1}), update_by_id("t", Text("5"), "a", I{2})}},
      {"reals compare as numbers",
       {update_by_id("t", 0.0, "a", I{1})},
       update_by_id("t", -0.0, "a", I{2}),
       {update_by_id("t", -0.0, "a", I{2})}},
      {"a NaN key equals nothing",
       {update_by_id("t", nan, "a", I{1})},
       update_by_id("t", nan, "a", I{2}),
       {update_by_id("t", nan, "a", I{1}), update_by_id("t", nan, "a", I{2})}},
      {"Null keys are equal",
       {update_by_id("t", Null{}, "a", I{1})},
       update_by_id("t", Null{}, "a", I{2}),
       {update_by_id("t", Null{}, "a", I{2})}},
      {"letter case counts in names",
       {update_by_id("t", I{1}, "a", I{1})},
       update_by_id("T", I{1}, "a", I{2}),
       {update_by_id("t", I{1}, "a", I{1}), update_by_id("T", I{1}, "a", I{2})}},
      {"another column of the row",
       {update_by_id("t", I{1}, "a", I{1})},
       update_by_id("t", I{1}, "b", I{2}),
       {update_by_id("t", I{1}, "a", I{1}), update_by_id("t", I{1}, "b", I{2})}},
      {"another key column",
       {update_by_id("t", I{1}, "a", I{1})},
       Update{"t", {"code", I{1}}, "a", I{2}},
       {update_by_id("t", I{1}, "a", I{1}), Update{"t", {"code", I{1}}, "a", I{2}}}},
      {"a later update of names the edit does not share stays",
       {update_by_id("t", I{1}, "a", I{1}), Update{"", {"", I{1}}, "", I{2}}},
       update_by_id("t", I{1}, "a", I{5}),
       {update_by_id("t", I{1}, "a", I{5}), Update{"", {"", I{1}}, "", I{2}}}},
      {"two deletions of one row both stay",
       {remove("t", I{1})},
       remove("t", I{1}),
       {remove("t", I{1}), remove("t", I{1})}},
      {"inserted rows are never merged",
       {Insert{"t", {"a"}, {I{1}}}},
       Insert{"t", {"a"}, {I{1}}},
       {Insert{"t", {"a"}, {I{1}}}, Insert{"t", {"a"}, {I{1}}}}},
      {"a new column twice",
       {AddColumn{"t", "c", "TEXT", false, {}}},
       AddColumn{"t", "c", "TEXT", false, {}},
       {AddColumn{"t", "c", "TEXT", false, {}}, AddColumn{"t", "c", "TEXT", false, {}}}},
  };
  for (const auto& c : cases) {
    StagedList list = c.before;
    push_change(list, c.added);
    // NaN keys make equal lists compare unequal, so compare their sentences too.
    ASSERT_EQ(list.size(), c.after.size()) << c.what;
    EXPECT_EQ(staged_sentences(list), staged_sentences(c.after)) << c.what;
    EXPECT_EQ(staged_sql(list), staged_sql(c.after)) << c.what;
    // The variant index checks each entry is the same kind of change, which equal texts alone
    // would not prove.
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].index(), c.after[i].index()) << c.what << " at " << i;
    }
  }
}

// Each take back leaves the list exactly as it stood before the change typed last, and
// answers that change as it was staged.
TEST(TakeBackLast, UndoesTheChangeStagedLast) {
  // Every change edits table k, so the cases differ only in rows, columns and values.
  const auto k = [](I row, Text column, Literal value) {
    return update_by_id("k", I{row}, std::move(column), std::move(value));
  };
  struct Case {
    const char* what;
    std::vector<Change> typed;
  };
  // Each take back must restore the entry exactly as it was typed, including the -0.0 overwritten
  // by 0.0 in one cell.
  const Case cases[] = {
      {"plain edits", {k(1, "name", Text("X")), k(2, "name", Text("Y"))}},
      {"a cell typed again with an edit between",
       {k(1, "name", Text("X")), k(2, "name", Text("Y")), k(1, "name", Text("Z"))}},
      {"a cell typed three times",
       {k(1, "name", Text("X")), k(1, "name", Text("Z")), k(1, "name", -0.0), k(1, "name", 0.0)}},
      {"a key typed twice around another key's move",
       {k(1, "id", I{3}), k(2, "id", I{1}), k(1, "id", I{4}), k(1, "name", Text("A"))}},
      {"an insert and a deletion among them",
       {k(1, "name", Text("X")), Insert{"k", {"name"}, {Text("new")}}, remove("k", I{2}),
        k(1, "name", Text("Z")), AddColumn{"k", "n", "TEXT", false, {}}}},
  };
  // Lists are compared entry by entry with identical, not with ==.
  const auto same_list = [](const StagedList& a, const StagedList& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const Change& x, const Change& y) { return identical(x, y); });
  };
  for (const auto& c : cases) {
    StagedChanges staged;
    std::vector<StagedList> before;
    // The list is saved before every push, so taking back change n must restore before[n].
    for (const auto& change : c.typed) {
      before.push_back(staged.list);
      push_staged(staged, change);
    }
    // Changes are taken back newest first, and each one is returned as typed, even after it was
    // merged into an earlier entry.
    for (std::size_t n = c.typed.size(); n-- > 0;) {
      const auto undone = take_back_last(staged);
      ASSERT_TRUE(undone.has_value()) << c.what << ", take back " << n;
      EXPECT_TRUE(identical(*undone, c.typed[n])) << c.what << ", take back " << n;
      EXPECT_TRUE(same_list(staged.list, before[n])) << c.what << ", take back " << n;
      EXPECT_EQ(staged_sql(staged.list), staged_sql(before[n])) << c.what;
    }
    // Once everything is taken back, nothing more can be taken and no pushes remain.
    EXPECT_FALSE(take_back_last(staged).has_value()) << c.what;
    EXPECT_TRUE(staged.pushes.empty()) << c.what;
  }
  // X, Y, then Z over X: taking back Z leaves X waiting where it was, before Y.
  StagedChanges staged;
  for (const auto& change : cases[1].typed) push_staged(staged, change);
  take_back_last(staged);
  EXPECT_EQ(staged_sentences(staged.list),
            (std::vector<std::string>{"Change name to \u201CX\u201D in k, row id 1",
                                      "Change name to \u201CY\u201D in k, row id 2"}));
  // A list given without its pushes loses its last change.
  StagedChanges given{{k(1, "name", Text("X")), remove("k", I{2})}, {}};
  const auto last = take_back_last(given);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(identical(*last, remove("k", I{2})));
  EXPECT_EQ(given.list.size(), 1u);
}

// The texts come one per change, in list order.
TEST(StagedTexts, OneSentenceAndOneStatementPerChangeInListOrder) {
  const StagedList list = {
      update_by_id("people", I{7}, "name", Text("Ann")),
      Insert{"t", {"a", "b"}, {I{1}, Null{}}},
      remove("people", Text("O'Brien")),
      AddColumn{"t", "n", "INTEGER", true, Literal(I{0})},
      CreateTable{"pets", {{"id", "INTEGER", false, true}}},
  };
  // Sentences put text in curly quotes, show NULL as empty and write the type in lower case. The
  // SQL is each statement with its values filled in, matching statement_preview.
  EXPECT_EQ(staged_sentences(list),
            (std::vector<std::string>{"Change name to \u201CAnn\u201D in people, row id 7",
                                      "Add a row to t: a 1, b empty",
                                      "Delete the row id \u201CO'Brien\u201D from people",
                                      "Add the column n to t (integer), filled with 0",
                                      "Create the table pets with columns id"}));
  EXPECT_EQ(staged_sql(list), (std::vector<std::string>{
                                  R"(UPDATE "people" SET "name" = 'Ann' WHERE "id" = 7)",
                                  R"(INSERT INTO "t" ("a", "b") VALUES (1, NULL))",
                                  R"(DELETE FROM "people" WHERE "id" = 'O''Brien')",
                                  R"(ALTER TABLE "t" ADD COLUMN "n" INTEGER DEFAULT 0 NOT NULL)",
                                  R"(CREATE TABLE "pets" ("id" INTEGER PRIMARY KEY))"}));
  // An empty list gives no sentences and no statements.
  EXPECT_TRUE(staged_sentences({}).empty());
  EXPECT_TRUE(staged_sql({}).empty());
}

// The exact caution texts expected below; they are compared as whole strings, so any change of
// wording must be made here too.
constexpr const char* kContents =
    "gpkg_contents is the list of what this file holds. QGIS and everything else read it to find "
    "the layers; a row removed here hides a table that is still there, and a row edited wrongly "
    "points them at something that is not.";
constexpr const char* kSrs =
    "gpkg_spatial_ref_sys holds the coordinate systems every layer refers to by number. Removing "
    "one a layer uses leaves that layer with no coordinate system, which does not show up until "
    "something tries to reproject it.";
constexpr const char* kUnregisters =
    "Removing a row here unregisters a layer. The table and its data stay, and every program that "
    "reads this file stops knowing the layer exists.";
constexpr const char* kGeometryCell =
    "That column is a geometry column, which is binary and is not something a cell editor can "
    "produce. Editing it as text would replace a shape with the words describing it.";

class Cautions : public ::testing::Test {
 protected:
  // roads is registered with its geom column, and rivers with a shape column although no rivers
  // table exists; the file is then opened for browsing, which is what cautions_for reads.
  void SetUp() override {
    exec(dir_ / "layers.gpkg", std::string(testing::kGeoPackageTables) + R"(
      PRAGMA application_id = 1196444487;
      CREATE TABLE roads(fid INTEGER PRIMARY KEY, geom BLOB, name TEXT);
      INSERT INTO gpkg_geometry_columns VALUES ('roads', 'geom', 'LINESTRING', 4326, 0, 0);
      INSERT INTO gpkg_geometry_columns VALUES ('rivers', 'shape', 'LINESTRING', 4326, 0, 0);
    )");
    auto db = open_file(dir_ / "layers.gpkg", OpenMode::Browse);
    ASSERT_TRUE(db.has_value()) << db_error_text(db.error());
    db_ = std::move(*db);
  }
  TempDir dir_;
  OpenDb db_;
};

// Refusals come first, then cautions, each in list order. Equal neighbours appear once, but equal
// cautions with another between them both appear.
TEST_F(Cautions, RefusalsFirstThenCautionsAndNoRunOfEqualOnes) {
  struct Case {
    const char* what;
    StagedList list;
    std::vector<StagingCaution> cautions;
  };
  // Taking a refusal out of the middle lets the cautions on either side meet and merge. A name of
  // one space counts as no name. Geometry cells are matched in any letter case (Rivers.SHAPE),
  // even for a registered table that does not exist. Deleting a gpkg_contents row earns two
  // cautions.
  const Case cases[] = {
      {"nothing staged", {}, {}},
      {"nothing to say", {update_by_id("roads", I{1}, "name", Text("x"))}, {}},
      {"equal neighbours once",
       {update_by_id("gpkg_contents", Text("roads"), "identifier", Text("a")),
        update_by_id("gpkg_contents", Text("roads"), "description", Text("b"))},
       {caution("gpkg_contents", kContents)}},
      {"equal but apart, twice",
       {update_by_id("gpkg_contents", Text("roads"), "identifier", Text("a")),
        Insert{"gpkg_spatial_ref_sys", {}, {}},
        update_by_id("gpkg_contents", Text("roads"), "description", Text("b"))},
       {caution("gpkg_contents", kContents), caution("gpkg_spatial_ref_sys", kSrs),
        caution("gpkg_contents", kContents)}},
      {"a refusal between moves out and lets its neighbours meet",
       {update_by_id("gpkg_contents", Text("roads"), "identifier", Text("a")),
        AddColumn{"gpkg_contents", " ", "TEXT", false, {}},
        update_by_id("gpkg_contents", Text("roads"), "description", Text("b"))},
       {refused("gpkg_contents", "A column needs a name."), caution("gpkg_contents", kContents)}},
      {"refusals keep their order among themselves",
       {Delete{"gpkg_contents", {"table_name", Text("roads")}},
        update_by_id("roads", I{1}, "geom", Text("x")),
        update_by_id("Rivers", I{1}, "SHAPE", Null{}),
        update_by_id("roads", I{2}, "geom", Text("y"))},
       {refused("roads.geom", kGeometryCell), refused("Rivers.SHAPE", kGeometryCell),
        refused("roads.geom", kGeometryCell), caution("gpkg_contents", kContents),
        caution("gpkg_contents", kUnregisters)}},
  };
  for (const auto& c : cases) {
    const auto found = cautions_for(db_, c.list);
    EXPECT_EQ(found, c.cautions) << c.what;
    // any_refused is checked apart from equality, on both lists.
    EXPECT_EQ(any_refused(found), any_refused(c.cautions)) << c.what;
  }
}

// 600 edits alternate between roads and gpkg_contents. Once refusals move ahead, the 100 geometry
// refusals sit together, as do the 300 contents cautions, so each collapses to one.
TEST_F(Cautions, ALongListOfEditsGetsTheSameCautionsAsEachEditAlone) {
  StagedList list;
  for (I row = 0; row < 300; ++row) {
    // Every third row edits geom and is refused; name edits earn nothing.
    list.push_back(update_by_id("roads", row, row % 3 == 0 ? "geom" : "name", Text("v")));
    list.push_back(
        update_by_id("gpkg_contents", Text("roads"), row % 2 ? "identifier" : "srs_id", row));
  }
  // Every geometry edit is refused with the same sentence; equal ones collapse.
  EXPECT_EQ(cautions_for(db_, list),
            (std::vector<StagingCaution>{refused("roads.geom", kGeometryCell),
                                         caution("gpkg_contents", kContents)}));
}

// True as soon as one entry is refused; false for an empty list or for cautions only.
TEST(AnyRefused, TrueWhenOneIsRefused) {
  EXPECT_FALSE(any_refused({}));
  const std::vector<StagingCaution> cautions = {caution("a", "b"), caution("c", "d")};
  EXPECT_FALSE(any_refused(cautions));
  const std::vector<StagingCaution> mixed = {caution("a", "b"), refused("c", "d")};
  EXPECT_TRUE(any_refused(mixed));
}

}  // namespace
}  // namespace corv::db
