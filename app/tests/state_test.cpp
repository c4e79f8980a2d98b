#include "quillet/state.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(StateMap, FindInsertRemoveAndCreate) {
  StateMap<std::string> map;
  auto g = map.lock();
  EXPECT_EQ(g.find("a"), nullptr);
  g.insert("a", "first");
  g.insert("a", "second");  // replaces
  ASSERT_NE(g.find("a"), nullptr);
  EXPECT_EQ(*g.find("a"), "second");
  // Ids are exact byte strings.
  EXPECT_EQ(g.find("A"), nullptr);
  EXPECT_EQ(g.find(" a"), nullptr);
  EXPECT_EQ(g.remove("a"), "second");
  EXPECT_EQ(g.remove("a"), std::nullopt);
  g.find_or_create("b") += "x";
  g.find_or_create("b") += "y";
  EXPECT_EQ(*g.find("b"), "xy");
  EXPECT_EQ(g.entries().size(), 1u);
}

TEST(StateMap, AnExceptionWhileLockedPoisonsForGoodAndReleasesTheLock) {
  StateMap<int> map;
  EXPECT_FALSE(map.lock().poisoned());
  // An exception that passes a guard without unwinding through it leaves no mark.
  try {
    auto g = map.lock();
    try {
      throw std::runtime_error("caught inside");
    } catch (const std::runtime_error&) {
    }
  } catch (...) {
  }
  EXPECT_FALSE(map.lock().poisoned());

  EXPECT_THROW(
      {
        auto g = map.lock();
        g.insert("x", 1);
        throw std::runtime_error("boom");
      },
      std::runtime_error);
  auto again = map.lock();  // would deadlock if the lock had been kept
  EXPECT_TRUE(again.poisoned());
  ASSERT_NE(again.find("x"), nullptr);  // the entries stay as they were
}

TEST(StateMap, LockingWhileUnwindingAnotherExceptionDoesNotPoison) {
  StateMap<int> map;
  struct LocksOnDestruction {
    StateMap<int>& map;
    ~LocksOnDestruction() { auto g = map.lock(); }
  };
  try {
    LocksOnDestruction cleanup{map};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(map.lock().poisoned());
}

}  // namespace
}  // namespace quillet
