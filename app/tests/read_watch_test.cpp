/*
 * Tests supersedes, which decides whether an arriving command stops a read that is already in
 * flight, judged by the read's role, file id and object name. It also tests ReadWatch, which hands
 * out a handle per tracked read and sets the handle's stopped flag when a later arrival supersedes
 * it. A Turn marks the period in which a read takes its turn; a read counts as in flight from its
 * arrival until its turn ends.
 */
#include "quillet/read_watch.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using enum ReadRole;

// From the table: closing a file stops every kind of read of that file, including checks. View and
// Count of the same object leave each other alone, but each stops both kinds on another object.
// Pick stops views of other tables and any count of the file, but not the view of the table picked
// or an earlier Pick. Layer stops only a read of the same layer in the same file. Nothing but
// CloseFile stops a Check, and Query, Check and None stop nothing.
TEST(Supersedes, WhatEachArrivalStops) {
  const Arrival view_v{View, "a", "v"};
  const Arrival count_v{Count, "a", "v"};
  const Arrival pick{Pick, "a", "t"};
  const Arrival roads{Layer, "a", "roads"};
  const Arrival check{Check, "a", ""};
  struct Case {
    const char* why;
    Arrival arriving;
    Arrival read;
    bool stops;
  };
  const Case cases[] = {
      {"closing the file", {CloseFile, "a", ""}, view_v, true},
      {"closing stops a table's first read too", {CloseFile, "a", ""}, pick, true},
      {"closing another file", {CloseFile, "b", ""}, count_v, false},
      {"another page of the view", {View, "a", "v"}, view_v, true},
      {"another table", {View, "a", "t"}, view_v, true},
      {"another table stops the old count", {View, "a", "t"}, count_v, true},
      {"another count", {Count, "a", "v"}, count_v, true},
      {"the count of another table", {Count, "a", "t"}, view_v, true},
      {"a page of the counted object leaves the count", {View, "a", "v"}, count_v, false},
      {"the count of the shown object leaves the page", {Count, "a", "v"}, view_v, false},
      {"a page of another file", {View, "b", "v"}, view_v, false},
      {"choosing a table stops another table's page", {Pick, "a", "t"}, view_v, true},
      {"choosing a table leaves its own first page, asked for alongside",
       {Pick, "a", "v"},
       view_v,
       false},
      {"choosing a table stops another table's count", {Pick, "a", "t"}, count_v, true},
      {"choosing the counted table again stops its count", {Pick, "a", "v"}, count_v, true},
      {"choosing a table in another file", {Pick, "b", "v"}, count_v, false},
      {"choosing a table leaves the first read of the one chosen before",
       {Pick, "a", "v"},
       pick,
       false},
      {"a page leaves a table's first read", {View, "a", "t"}, pick, false},
      {"another read of the same layer", {Layer, "a", "roads"}, roads, true},
      {"a read of another layer", {Layer, "a", "rivers"}, roads, false},
      {"a read of a layer of the same name in another file", {Layer, "b", "roads"}, roads, false},
      {"a layer read leaves the grid's page", {Layer, "a", "v"}, view_v, false},
      {"a page leaves a layer read", {View, "a", "roads"}, roads, false},
      {"a new table leaves a layer read", {Pick, "a", "roads"}, roads, false},
      {"closing the file stops a layer read", {CloseFile, "a", ""}, roads, true},
      {"a console statement stops nothing", {Query, "a", ""}, roads, false},
      {"closing the file stops its check", {CloseFile, "a", ""}, check, true},
      {"closing another file leaves the check", {CloseFile, "b", ""}, check, false},
      {"a page leaves the check", {View, "a", "v"}, check, false},
      {"a count leaves the check", {Count, "a", "v"}, check, false},
      {"choosing a table leaves the check", {Pick, "a", "t"}, check, false},
      {"a layer read leaves the check", {Layer, "a", "roads"}, check, false},
      {"a console statement leaves the check", {Query, "a", ""}, check, false},
      {"another check leaves the check", {Check, "a", ""}, check, false},
      {"a check stops no read", {Check, "a", ""}, view_v, false},
      {"other commands stop nothing", {None, "a", ""}, view_v, false},
  };
  for (const auto& c : cases) EXPECT_EQ(supersedes(c.arriving, c.read), c.stops) << c.why;
}

TEST(ReadWatch, AReadIsInFlightFromItsArrivalToTheEndOfItsTurn) {
  ReadWatch watch;
  // CloseFile is not itself a read, so there is nothing to track and no handle comes back.
  EXPECT_EQ(watch.arrive({CloseFile, "a", ""}), nullptr);
  auto first = watch.arrive({View, "a", "v"});
  auto count = watch.arrive({Count, "a", "v"});
  ASSERT_NE(first, nullptr);
  // The view and the count coexist, because a count of the shown object does not stop its page.
  EXPECT_EQ(watch.in_flight(), 2u);
  EXPECT_FALSE(first->stopped);
  {
    // While the first read holds its turn, a second page of the same view arrives behind it and
    // stops it.
    const ReadWatch::Turn turn(watch, first);
    auto second = watch.arrive({View, "a", "v"});  // queued behind: stops the first
    EXPECT_TRUE(first->stopped);
    EXPECT_FALSE(second->stopped);
    EXPECT_FALSE(count->stopped);
    // No statement ran for it: nothing of it is running.
    EXPECT_FALSE(watch.running("a"));
  }
  // When the Turn goes out of scope the first read leaves, so the two still in flight are the
  // second page and the count.
  EXPECT_EQ(watch.in_flight(), 2u);
  watch.arrive({CloseFile, "a", ""});
  // The count survived the second page, but closing its file stops it.
  EXPECT_TRUE(count->stopped);
}

}  // namespace
}  // namespace quillet
