/*
 * Checks id_from against fixed inputs and checks that new_id gives distinct 32-character lowercase
 * hex strings.
 */
#include "quillet/ids.hpp"

#include <set>

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Ids, WorkedExamplesWithZeroRandomBytes) {
  const std::array<std::uint8_t, 16> zero{};
  // With zero random bytes, 258 (0x0102) appears low byte first as 02 01, followed by zeros.
  EXPECT_EQ(id_from(zero, 258), "02010000000000000000000000000000");
  const unsigned __int128 seconds = 1'700'000'000;
  // The product is taken in 128 bits, since seconds is unsigned __int128.
  EXPECT_EQ(id_from(zero, seconds * 1'000'000'000), "00002a36fe9c97170000000000000000");
}

TEST(Ids, RandomBytesAreMixedIn) {
  std::array<std::uint8_t, 16> random{};
  random[0] = 0xFF;
  random[15] = 0x0F;
  // The expected text shows 0xFF combined with the time's 0x01 as fe, while the last byte 0x0F
  // passes through unchanged.
  EXPECT_EQ(id_from(random, 0x01), "fe00000000000000000000000000000f");
}

TEST(Ids, FreshIdsAreDistinctLowerCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace quillet
