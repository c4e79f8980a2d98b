/*
 * Writes moments as UTC text of the form YYYY-MM-DDTHH:MM:SSZ and as decimal Unix seconds.
 * timestamp_of_seconds splits a second count into whole days and seconds of the day, turns the
 * days into a calendar date with civil_from_days, and formats both with snprintf. The time-point
 * helpers clamp moments before 1970 to the epoch, and unix_seconds_text answers empty for them.
 */
#include "corv/db/timestamps.hpp"

#include <cstdio>
#include <cstdlib>

namespace corv::db {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date `days` after 1970-01-01, in integer arithmetic over
// 400-year eras (the days-to-civil method).
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  // Floor division into eras of 146097 days, the days in 400 Gregorian years, so negative day
  // counts land in the era before.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto day_of_era = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months are counted from March, so a leap day falls at the end of the counted year and no month
  // length depends on leap years.
  const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const std::int64_t year =
      static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::int64_t seconds_since_1970(std::chrono::system_clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

}  // namespace

std::string timestamp_of_seconds(std::int64_t seconds) {
  // Floor division without overflow at either end of the range.
  std::int64_t days = seconds / 86400;
  // For -1 second, days is 0 and rest is -1. The correction gives day -1 and rest 86399, which
  // prints 1969-12-31T23:59:59Z.
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  char text[64];
  const char* sign = date.year < 0 ? "-" : "";
  // The year's magnitude is taken through unsigned negation, so even the most negative year
  // converts, and the sign is printed on its own. %04llu pads, so year 5 prints as 0005.
  const unsigned long long year = date.year < 0 ? 0ULL - static_cast<unsigned long long>(date.year)
                                                : static_cast<unsigned long long>(date.year);
  std::snprintf(text, sizeof text, "%s%04llu-%02u-%02uT%02lld:%02lld:%02lldZ", sign, year,
                date.month, date.day, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest % 3600 / 60), static_cast<long long>(rest % 60));
  return text;
}

std::string timestamp_at(std::chrono::system_clock::time_point moment) {
  const std::int64_t seconds = seconds_since_1970(moment);
  // A moment before 1970 prints as 1970-01-01T00:00:00Z.
  return timestamp_of_seconds(seconds < 0 ? 0 : seconds);
}

std::string timestamp_now() { return timestamp_at(std::chrono::system_clock::now()); }

std::string unix_seconds_text(std::chrono::system_clock::time_point moment) {
  // Before 1970 the clock is wrong, and no number is better than a negative one.
  if (moment < std::chrono::system_clock::time_point{}) return {};
  return std::to_string(seconds_since_1970(moment));
}

std::string unix_seconds_now() { return unix_seconds_text(std::chrono::system_clock::now()); }

}  // namespace corv::db
