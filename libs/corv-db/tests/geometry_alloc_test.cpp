// Counts by replacing the global allocation functions of this test program, so that
// a count read from a damaged cell is seen if it ever sizes an allocation.

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corv/db/geometry.hpp"
#include "geometry_test_support.hpp"

namespace {

struct AllocationLog {
  bool armed = false;
  std::size_t count = 0;
  std::size_t largest = 0;
};

AllocationLog& allocation_log() {
  static AllocationLog log;
  return log;
}

// Records allocations while it lives.
class Recording {
 public:
  Recording() { allocation_log() = AllocationLog{true, 0, 0}; }
  ~Recording() { allocation_log().armed = false; }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  std::size_t count() const { return allocation_log().count; }
  std::size_t largest() const { return allocation_log().largest; }
};

}  // namespace

// The replacements below pair malloc with free on purpose; the compiler cannot see
// that every new and delete of this program is the pair below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  AllocationLog& log = allocation_log();
  if (log.armed) {
    ++log.count;
    log.largest = std::max(log.largest, size);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corv::db {
namespace {

using namespace testing::wkb;
using testing::cat;
using testing::unhex;

std::string zero_padded(const std::string& hex, std::size_t size) {
  return hex + std::string((size - hex.size() / 2) * 2, '0');
}

TEST(GeometryAllocation, AHugeLineCountAllocatesNothing) {
  const auto cell = unhex(zero_padded(cat({LE, LINESTRING, N4E9}), 100));
  Recording recording;
  const bool readable = blob_shapes(cell).has_value();
  const std::size_t allocations = recording.count();
  EXPECT_FALSE(readable);
  EXPECT_EQ(allocations, 0u);
}

TEST(GeometryAllocation, ClaimedCountsNeverOutgrowTheCell) {
  const std::vector<std::string> cells = {
      zero_padded(cat({LE, LINESTRING, N4E9}), 100),
      zero_padded(cat({LE, "BA0B00C0", "FFFFFFFF"}), 100),
      zero_padded(cat({LE, POLYGON, N4E9, unit_square_ring()}), 100),
      zero_padded(cat({LE, POLYGON, N2, unit_square_ring(), N4E9}), 100),
      zero_padded(cat({LE, MULTIPOINT, N4E9, point(D1, D2)}), 100),
      zero_padded(cat({LE, MULTILINESTRING, N1, LE, LINESTRING, N4E9}), 100),
      zero_padded(cat({LE, COLLECTION, N4E9, point(D1, D2)}), 100),
      // Readable cells, for scale: at most one point per 16 bytes is ever reserved.
      cat({LE, LINESTRING, N3, D1, D2, D3, D4, D5, D6}),
      cat({LE, POLYGON, N1, unit_square_ring()}),
  };
  for (const std::string& hex : cells) {
    const auto cell = unhex(hex);
    std::size_t largest = 0;
    {
      Recording recording;
      (void)blob_shapes(cell);
      largest = recording.largest();
    }
    EXPECT_LE(largest, cell.size()) << hex;
    {
      Recording recording;
      (void)geometry_summary(cell);
      largest = recording.largest();
    }
    // Only the final text, which fits in a short string's own storage or close to it.
    EXPECT_LE(largest, 64u) << hex;
  }
}

}  // namespace
}  // namespace corv::db
