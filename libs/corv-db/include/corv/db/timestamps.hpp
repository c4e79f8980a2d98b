#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The two ways the program writes a moment into its files.
namespace corv::db {

// The moment as UTC text, YYYY-MM-DDTHH:MM:SSZ: the year zero-padded to at least four
// digits, whole seconds, no leap seconds. Negative seconds lie before 1970.
std::string timestamp_of_seconds(std::int64_t seconds);

// The clock's moment as UTC text; a clock standing before 1970 reads as 1970.
std::string timestamp_at(std::chrono::system_clock::time_point moment);
std::string timestamp_now();

// Whole seconds since 1970 in decimal digits; the empty text before 1970.
std::string unix_seconds_text(std::chrono::system_clock::time_point moment);
std::string unix_seconds_now();

}  // namespace corv::db
