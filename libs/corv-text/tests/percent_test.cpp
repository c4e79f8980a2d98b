/*
 * Tests two functions. percent_decoded turns each %XX escape, in either letter case, back into its
 * byte, and gives no value when a % is not followed by two hex digits. percent_escaped_non_utf8
 * keeps valid UTF-8 and NUL as they are, and writes out invalid bytes as %XX.
 */
#include "corv/text/percent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corv::text {
namespace {

TEST(PercentDecoded, TurnsEveryWholeEscapeBackIntoItsByte) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"/plain/caf\xC3\xA9.db", "/plain/caf\xC3\xA9.db"},
      {"bad-%FF%fe.db", "bad-\xFF\xFE.db"},
      {"100%25.db", "100%.db"},
      {"%00", std::string(1, '\0')},
      {"50%.db", std::nullopt},
      {"%4", std::nullopt},
      {"%4g", std::nullopt},
      {"%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decoded(c.text), c.bytes) << c.text;
}

TEST(PercentEscapedNonUtf8, KeepsTextAndWritesOutOnlyWhatIsNot) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/plain/caf\xC3\xA9.db", "/plain/caf\xC3\xA9.db"},
      {"bad-\xFF 100%.db", "bad-%FF 100%25.db"},
      {"cut-\xE2\x80.db", "cut-%E2%80.db"},  // every byte of a cut sequence
      {std::string("nul\0.db", 7), std::string("nul\0.db", 7)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_escaped_non_utf8(c.bytes), c.text) << c.text;
    // Each case is also decoded back to its bytes. That round trip needs a bare % to be written as
    // %25, as "100%" becomes "100%25".
    EXPECT_EQ(percent_decoded(c.text), c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace corv::text
