#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace test_support {

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 when it is missing.
inline std::uint64_t status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// How far the process's peak resident memory rises above what it holds now, over
// the life of one of these: the peak is reset when it is made, so earlier tests of
// the same process do not count.
class PeakGrowth {
 public:
  PeakGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = status_bytes("VmRSS");
  }
  std::uint64_t bytes() const {
    const std::uint64_t peak = status_bytes("VmHWM");
    return peak > start_ ? peak - start_ : 0;
  }

 private:
  std::uint64_t start_ = 0;
};

inline constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace test_support
