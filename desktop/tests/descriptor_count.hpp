#pragma once

// The test program's own open descriptors, for tests that must leave none behind.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace desktop::testing {

inline std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Waits until the count falls to at most `most`, for at most 20 s; the last count.
inline std::size_t descriptors_down_to(std::size_t most) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::size_t now = open_descriptors();
  while (now > most && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = open_descriptors();
  }
  return now;
}

}  // namespace desktop::testing
