// The unit tests' main: GoogleTest's own, except that a program whose cases passed but
// some were skipped (a check that cannot hold for root, say) ends with the code CMake
// gives it, so CTest counts the program as skipped rather than passed and its summary
// names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
    return QUILLET_SKIPPED_EXIT_CODE;
  }
  return result;
}
