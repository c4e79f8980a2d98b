/*
 * Tests the timestamp helpers. timestamp_of_seconds turns Unix seconds into UTC text of the form
 * YYYY-MM-DDTHH:MM:SSZ, timestamp_at and unix_seconds_text do the same for a clock point, and the
 * _now forms read the system clock. The case tables check days before 1970, century leap rules,
 * year padding and years past 9999, plus a clock read bracketed by two clock readings.
 */
#include "corv/db/timestamps.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace corv::db {
namespace {

using std::chrono::system_clock;

// The millisecond offset may be negative, which lands a point just before a whole second, such as
// one millisecond before the epoch.
system_clock::time_point at(std::int64_t seconds, std::int64_t milliseconds = 0) {
  return system_clock::time_point(std::chrono::seconds(seconds) +
                                  std::chrono::milliseconds(milliseconds));
}

// 951782400 is exactly 11016 days of 86400 seconds, which lands on 2000-02-29. A year divisible by
// 400 keeps its leap day, while 1900 skips from 28 February straight to 1 March.
TEST(Timestamps, UtcTextOfSeconds) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {-86401, "1969-12-30T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},  // the leap day of 2000
      {951868800, "2000-03-01T00:00:00Z"},
      {-2203977600, "1900-02-28T00:00:00Z"},
      {-2203891200, "1900-03-01T00:00:00Z"},  // 1900 has no leap day
      {1716472989, "2024-05-23T14:03:09Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},  // a five-digit year
      {-62135596800, "0001-01-01T00:00:00Z"},   // padded to four digits
      {-62167219200, "0000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(timestamp_of_seconds(c.seconds), c.text) << c.seconds;
  // The ends of the range give some text rather than overflowing.
  EXPECT_TRUE(timestamp_of_seconds(std::numeric_limits<std::int64_t>::max()).ends_with("Z"));
  EXPECT_TRUE(timestamp_of_seconds(std::numeric_limits<std::int64_t>::min()).ends_with("Z"));
}

// Milliseconds are dropped, so 999 ms past a second still gives :09. Any moment before 1970, even
// one millisecond before, gives the epoch's text and an empty seconds text.
TEST(Timestamps, TheClockBefore1970) {
  struct Case {
    system_clock::time_point moment;
    const char* utc;
    const char* unix_seconds;
  };
  const Case cases[] = {
      {at(1716472989, 999), "2024-05-23T14:03:09Z", "1716472989"},
      {at(0), "1970-01-01T00:00:00Z", "0"},
      {at(0, -1), "1970-01-01T00:00:00Z", ""},
      {at(-5000000), "1970-01-01T00:00:00Z", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timestamp_at(c.moment), c.utc);
    EXPECT_EQ(unix_seconds_text(c.moment), c.unix_seconds);
  }
}

// The clock is read on both sides of the call, in whole seconds, so the answer must fall between
// them. The texts compare as strings because they share one fixed width in this range.
TEST(Timestamps, NowReadsTheClock) {
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
          .count();
  const std::string seconds = unix_seconds_now();
  const auto after =
      std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
          .count();
  ASSERT_FALSE(seconds.empty());
  EXPECT_GE(std::stoll(seconds), before);
  EXPECT_LE(std::stoll(seconds), after);
  const std::string now = timestamp_now();
  EXPECT_GE(now, timestamp_of_seconds(before));
  EXPECT_LE(now, timestamp_of_seconds(after));
}

}  // namespace
}  // namespace corv::db
