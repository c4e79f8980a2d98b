#include "quillet/file_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace quillet {
namespace {

using namespace std::chrono_literals;

TEST(FileLocks, OneFilesWorkWaitsOnlyForThatFile) {
  StateMap<corv::db::OpenDb> open;
  FileLocks locks(open);
  std::promise<void> release;
  std::promise<void> held;
  auto first = std::async(std::launch::async, [&] {
    const auto work = locks.hold("a");
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // Another file is not held up...
  std::async(std::launch::async, [&] { const auto work = locks.hold("b"); }).wait();
  // ...the same file is, until the first lets go.
  auto second = std::async(std::launch::async, [&] { const auto work = locks.hold("a"); });
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  second.wait();
  first.wait();
  // Nothing is kept for files nobody works on.
  EXPECT_EQ(locks.held_count(), 0u);
  EXPECT_FALSE(open.lock().poisoned());
}

TEST(FileLocks, WorkEndedByAnExceptionPoisonsTheOpenMap) {
  StateMap<corv::db::OpenDb> open;
  FileLocks locks(open);
  try {
    const auto work = locks.hold("a");
    throw std::runtime_error("the work failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(open.lock().poisoned());
  // The lock itself was let go.
  std::async(std::launch::async, [&] { const auto work = locks.hold("a"); }).wait();
  EXPECT_EQ(locks.held_count(), 0u);
}

}  // namespace
}  // namespace quillet
