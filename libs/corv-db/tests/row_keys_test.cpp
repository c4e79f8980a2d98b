/*
 * Checks how the staging layer handles row keys. keys_when_run either accepts a staged list or
 * returns a sentence refusing it. staged_sql writes each change with the key its row has by the
 * time that change runs. deleted_row_refusal judges one new change against the deletions already
 * staged. push_change and take_back must restore a list exactly, and identical compares changes
 * and literals bit for bit. Most cases use table k, whose rows the helpers find by the column id.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/row_keys.hpp"
#include "corv/db/staging.hpp"
#include "staging_test_support.hpp"

namespace corv::db {
namespace {

using namespace corv::db::testing;

// Builds an update of table k that finds its row by id equal to key and sets column to value. The
// table and key column are always k and id, so cases that need other names call update directly.
Change set(Literal key, Text column, Literal value) {
  return update("k", "id", std::move(key), std::move(column), std::move(value));
}
// Builds a deletion of the row of k whose id is key.
Change remove(Literal key) { return Delete{"k", {"id", std::move(key)}}; }

// The statement each change runs.
TEST(KeysWhenRun, EveryRowEditFindsTheRowItWasTypedOn) {
  struct Case {
    const char* what;
    StagedList list;
    std::vector<std::string> sql;
  };
  // Each expected WHERE uses the key the row has after the earlier changes ran: in the first case
  // row 1 becomes 3, so its later name edit runs WHERE id = 3. Names match without regard to
  // letter case, but each statement keeps its own change's spelling. A real key equal to an
  // integer one names the same row, and -0.0 finds the row that 0.0 names while printing as -0.
  const Case cases[] = {
      {"a key change, then the row's name",
       {set(I{1}, "id", I{3}), set(I{1}, "name", Text("A-new"))},
       {R"(UPDATE "k" SET "id" = 3 WHERE "id" = 1)",
        R"(UPDATE "k" SET "name" = 'A-new' WHERE "id" = 3)"}},
      {"two keys swapped through a free one",
       {set(I{1}, "id", I{3}), set(I{2}, "id", I{1}), set(I{1}, "name", Text("A-new"))},
       {R"(UPDATE "k" SET "id" = 3 WHERE "id" = 1)", R"(UPDATE "k" SET "id" = 1 WHERE "id" = 2)",
        R"(UPDATE "k" SET "name" = 'A-new' WHERE "id" = 3)"}},
      {"a row deleted after its key and another's moved",
       {set(I{2}, "id", I{5}), set(I{1}, "id", I{2}), remove(I{2})},
       {R"(UPDATE "k" SET "id" = 5 WHERE "id" = 2)", R"(UPDATE "k" SET "id" = 2 WHERE "id" = 1)",
        R"(DELETE FROM "k" WHERE "id" = 5)"}},
      {"a key changed twice over, names in any letter case",
       {set(I{1}, "id", I{3}), update("K", "ID", I{1}, "name", Text("C")),
        update("k", "Id", I{1}, "iD", I{4}), remove(I{1})},
       {R"(UPDATE "k" SET "id" = 3 WHERE "id" = 1)",
        R"(UPDATE "K" SET "name" = 'C' WHERE "ID" = 3)",
        R"(UPDATE "k" SET "iD" = 4 WHERE "Id" = 3)", R"(DELETE FROM "k" WHERE "id" = 4)"}},
      {"a real and an integer key name one row, and so do 0 and -0",
       {set(I{1}, "id", I{3}), set(1.0, "name", Text("x")), set(-0.0, "id", I{7}),
        set(0.0, "name", Text("z"))},
       {R"(UPDATE "k" SET "id" = 3 WHERE "id" = 1)",
        R"(UPDATE "k" SET "name" = 'x' WHERE "id" = 3)",
        R"(UPDATE "k" SET "id" = 7 WHERE "id" = -0)",
        R"(UPDATE "k" SET "name" = 'z' WHERE "id" = 7)"}},
      {"two deletions of one row both find its key",
       {remove(I{1}), remove(I{1})},
       {R"(DELETE FROM "k" WHERE "id" = 1)", R"(DELETE FROM "k" WHERE "id" = 1)"}},
      {"text keys",
       {update("k", "code", Text("a"), "code", Text("b")),
        update("k", "code", Text("a"), "name", Text("x"))},
       {R"(UPDATE "k" SET "code" = 'b' WHERE "code" = 'a')",
        R"(UPDATE "k" SET "name" = 'x' WHERE "code" = 'b')"}},
      {"other tables and changes of structure keep their keys",
       {set(I{1}, "id", I{3}), update("other", "id", I{1}, "name", Text("o")),
        AddColumn{"k", "n", "TEXT", false, {}}, Insert{"k", {"name"}, {Text("new")}}},
       {R"(UPDATE "k" SET "id" = 3 WHERE "id" = 1)",
        R"(UPDATE "other" SET "name" = 'o' WHERE "id" = 1)",
        R"(ALTER TABLE "k" ADD COLUMN "n" TEXT)", R"(INSERT INTO "k" ("name") VALUES ('new'))"}},
      {"rows found by two columns, none of which changes",
       {update("k", "id", I{1}, "name", Text("a")),
        update("k", "code", Text("c"), "name", Text("b"))},
       {R"(UPDATE "k" SET "name" = 'a' WHERE "id" = 1)",
        R"(UPDATE "k" SET "name" = 'b' WHERE "code" = 'c')"}},
  };
  for (const auto& c : cases) {
    // The list must be accepted before its SQL is compared; on refusal the sentence is printed
    // with the case's name.
    const auto keys = keys_when_run(c.list);
    ASSERT_TRUE(keys.has_value()) << c.what << ": " << keys.error();
    EXPECT_EQ(staged_sql(c.list), c.sql) << c.what;
  }
}

// The sentence a list that could reach a row it does not mean is refused with.
TEST(KeysWhenRun, AListThatCouldReachTheWrongRowIsRefused) {
  struct Case {
    const char* what;
    StagedList list;
    std::string refusal;
  };
  // A list is refused when two rows could hold one key at once, or when an added row could hold a
  // key of a row the list deletes, whether that key is given or left to SQLite. It is also refused
  // when a later change names a deleted row that another row could match by collation, when a key
  // is empty or NaN, or when rows are found by two columns and one of them changes. In the first
  // case row 1 takes id 2 while row 2 still has it, and the sentence names both rows in that
  // order.
  const Case cases[] = {
      {"a key given before the row that has it moves away",
       {set(I{1}, "id", I{2}), set(I{2}, "id", I{5})},
       "Two rows of k would have id 2 at once, the row id 1 and the row id 2, so a change could "
       "reach the wrong one. Change the keys in another order, or apply what is waiting first."},
      {"a key given to one row while the list knows another has it",
       {set(I{2}, "name", Text("B")), set(I{1}, "id", I{2})},
       "Two rows of k would have id 2 at once, the row id 2 and the row id 1, so a change could "
       "reach the wrong one. Change the keys in another order, or apply what is waiting first."},
      {"a key an added row has",
       {Insert{"k", {"ID", "name"}, {I{2}, Text("new")}}, set(I{2}, "name", Text("B"))},
       "Two rows of k would have id 2 at once, a row being added and the row id 2, so a change "
       "could reach the wrong one. Change the keys in another order, or apply what is waiting "
       "first."},
      {"a deleted row's key taken by an added row",
       {remove(I{5}), Insert{"k", {"id"}, {I{5}}}, set(I{5}, "name", Text("x"))},
       "An earlier change deletes the row id 5 of k, and a row being added has id 5 by then, so "
       "a later change of the deleted row would reach that one. Take the later change back, or "
       "apply what is waiting first."},
      {"a deleted row's key that SQLite may give a row added without one",
       {remove(I{5}), Insert{"k", {"name"}, {Text("x")}}, remove(I{5})},
       "An earlier change deletes the row id 5 of k, and a row being added has id 5 by then, so "
       "a later change of the deleted row would reach that one. Take the later change back, or "
       "apply what is waiting first."},
      {"a deleted row's key given to another row",
       {remove(I{5}), set(I{6}, "id", I{5}), set(I{5}, "name", Text("x"))},
       "An earlier change deletes the row id 5 of k, and the row id 6 has id 5 by then, so a "
       "later change of the deleted row would reach that one. Take the later change back, or "
       "apply what is waiting first."},
      {"a deleted row changed again, which another row may match by its column's collation",
       {update("k", "code", Text("a"), "name", Text("gone")), Delete{"k", {"code", Text("a")}},
        update("k", "code", Text("b"), "code", Text("A")),
        update("k", "code", Text("a"), "name", Text("x"))},
       "An earlier change deletes the row code “a” of k, so a later change of it could "
       "reach another row. Take the later change back, or apply what is waiting first."},
      {"an empty key",
       {set(Null{}, "name", Text("x"))},
       "A row of k whose id is empty cannot be found again, so it cannot be changed or deleted."},
      {"a NaN key, which SQLite keeps as empty",
       {set(std::numeric_limits<double>::quiet_NaN(), "name", Text("x"))},
       "A row of k whose id is empty cannot be found again, so it cannot be changed or deleted."},
      {"a key emptied before the row's next change",
       {set(I{1}, "id", Null{}), remove(I{1})},
       "An earlier change empties the id of the row id 1 in k, so the row cannot be found again "
       "to change or delete it."},
      {"rows found by two columns, one of which changes",
       {update("k", "id", I{1}, "code", Text("z")),
        update("k", "code", Text("c"), "name", Text("b"))},
       "The changes waiting find rows of k both by id and by code, and change code, so one row "
       "could be taken for another. Apply what is waiting first, then make this change."},
  };
  for (const auto& c : cases) {
    const auto keys = keys_when_run(c.list);
    ASSERT_FALSE(keys.has_value()) << c.what;
    EXPECT_EQ(keys.error(), c.refusal) << c.what;
  }
}

// A change of a row the list deletes gets one answer, named after that change, whether
// or not the list moves keys; any other change passes.
TEST(DeletedRowRefusal, ARowTheListDeletesIsNeitherDeletedNorChangedAgain) {
  // Answer for a second deletion of a row already staged for deletion; it names no row.
  const std::string kAgain = "That row is already staged for deletion.";
  // Builds the answer for an edit of a deleted row, whose name reads like "id 2 of k".
  const auto changed = [](const std::string& row) {
    return "The row " + row +
           " is staged for deletion, so it cannot be changed. Take the deletion back, or apply "
           "what is waiting first.";
  };
  // Moves another row's key, placed before or after the deletion, so the cases show that key moves
  // leave the answer unchanged.
  const Change key_move = set(I{7}, "id", I{8});
  struct Case {
    const char* what;
    StagedList list;
    Change change;
    std::optional<std::string> refusal;
  };
  // The row is named with the change's own spelling and the key as written, so update("K", "ID",
  // 2.0, ...) gives "ID 2 of K". nullopt means the change passes, as with an insert, another key,
  // a text "2" against integer 2, another column or table, or a row that is only edited. An empty
  // key also passes here, since keys_when_run refuses empty keys with its own sentence.
  const Case cases[] = {
      {"a second deletion", {remove(I{2})}, remove(I{2}), kAgain},
      {"a second deletion while keys move", {remove(I{2}), key_move}, remove(I{2}), kAgain},
      {"an edit of the row", {remove(I{2})}, set(I{2}, "name", Text("x")), changed("id 2 of k")},
      {"an edit of the row while keys move",
       {key_move, remove(I{2})},
       set(I{2}, "name", Text("x")),
       changed("id 2 of k")},
      {"an edit of the row's key", {remove(I{2})}, set(I{2}, "id", I{9}), changed("id 2 of k")},
      {"an edit that would take the place of one staged before the deletion",
       {set(I{2}, "name", Text("a")), remove(I{2})},
       set(I{2}, "name", Text("b")),
       changed("id 2 of k")},
      {"names as SQLite compares them, and the key as a real",
       {remove(I{2})},
       update("K", "ID", 2.0, "name", Text("x")),
       "The row ID 2 of K is staged for deletion, so it cannot be changed. Take the deletion "
       "back, or apply what is waiting first."},
      {"a text key", {Delete{"k", {"code", Text("a")}}}, Delete{"k", {"CODE", Text("a")}}, kAgain},
      {"a new row", {remove(I{2}), remove(I{3})}, Insert{"k", {"id"}, {I{2}}}, std::nullopt},
      {"another row", {remove(I{2})}, set(I{3}, "name", Text("x")), std::nullopt},
      {"a key of another type", {remove(I{2})}, set(Text("2"), "name", Text("x")), std::nullopt},
      {"the row found by another column",
       {remove(I{2})},
       update("k", "code", I{2}, "name", Text("x")),
       std::nullopt},
      {"the same key in another table",
       {remove(I{2})},
       Delete{"other", {"id", I{2}}},
       std::nullopt},
      {"a row edited, not deleted", {set(I{2}, "name", Text("a"))}, remove(I{2}), std::nullopt},
      {"an empty key is refused for that", {remove(I{2})}, remove(Null{}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deleted_row_refusal(c.list, c.change), c.refusal) << c.what;
  }
}

// A list refused as a whole is still written out, with the changes' own keys.
TEST(KeysWhenRun, ARefusedListIsWrittenWithItsOwnKeys) {
  // This is the list the first refusal case rejects; each statement keeps its own WHERE, so the
  // second still reads id = 2.
  const StagedList list = {set(I{1}, "id", I{2}), set(I{2}, "id", I{5})};
  EXPECT_EQ(staged_sql(list),
            (std::vector<std::string>{R"(UPDATE "k" SET "id" = 2 WHERE "id" = 1)",
                                      R"(UPDATE "k" SET "id" = 5 WHERE "id" = 2)"}));
}

// Each push is undone with what push_change returned. The pushes give row 1 a new name, repeat the
// staged deletion, write 0.0 over a staged -0.0 and add an empty insert.
TEST(PushChange, TakingBackAPushLeavesTheListAsItWas) {
  const StagedList before = {set(I{1}, "name", Text("a")), remove(I{2}), set(I{3}, "name", -0.0)};
  const Change pushes[] = {set(I{1}, "name", Text("b")), remove(I{2}), set(I{3}, "name", 0.0),
                           Insert{"k", {}, {}}};
  for (const auto& change : pushes) {
    StagedList list = before;
    auto pushed = push_change(list, change);
    take_back(list, std::move(pushed));
    ASSERT_EQ(list.size(), before.size());
    // Compared with identical rather than ==, so a -0.0 that came back as 0.0 would fail.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(identical(list[i], before[i])) << i;
  }
}

TEST(Identical, ValuesCompareByTheirBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Literal a, b;
    bool equal, same;
  };
  // Each pair is checked with == and identical as literals, then with identical on changes holding
  // the pair as value, as key, as an inserted value and as a column default. 0.0 and -0.0 are
  // equal but not identical, NaN is identical to itself though not equal, and integer 7 is neither
  // equal nor identical to real 7.0.
  const Case cases[] = {
      {0.0, -0.0, true, false},           {nan, nan, false, true},      {I{7}, 7.0, false, false},
      {Text("a"), Text("a"), true, true}, {Null{}, Null{}, true, true}, {I{1}, I{1}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(identical(c.a, c.b), c.same);
    EXPECT_EQ(identical(set(I{1}, "v", c.a), set(I{1}, "v", c.b)), c.same);
    EXPECT_EQ(identical(set(c.a, "v", I{1}), set(c.b, "v", I{1})), c.same);
    EXPECT_EQ(identical(Change{Insert{"t", {"v"}, {c.a}}}, Change{Insert{"t", {"v"}, {c.b}}}),
              c.same);
    EXPECT_EQ(identical(Change{AddColumn{"t", "c", "", false, c.a}},
                        Change{AddColumn{"t", "c", "", false, c.b}}),
              c.same);
  }
  // A default of Null differs from no default, and an update differs from a deletion of the same
  // key.
  EXPECT_FALSE(identical(Change{AddColumn{"t", "c", "", false, Null{}}},
                         Change{AddColumn{"t", "c", "", false, std::nullopt}}));
  EXPECT_FALSE(identical(set(I{1}, "v", I{1}), remove(I{1})));
}

}  // namespace
}  // namespace corv::db
