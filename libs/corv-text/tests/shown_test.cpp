#include "corv/text/shown.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv::text {
namespace {

TEST(ShownName, WritesOutWhatWouldHideAndKeepsTheRest) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain.db", "plain.db"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xD8\xB9.db",
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xD8\xB9.db"},
      {"a\\u{202E}b", "a\\u{202E}b"},  // already written out: shown again as it is
      {"evil\u202Egpj.db", "evil\\u{202E}gpj.db"},
      {"two\nlines\r.db", "two\\u{000A}lines\\u{000D}.db"},
      {std::string("nul\0.db", 7), "nul\\u{0000}.db"},
      {"del\x7F c1\xC2\x85.db", "del\\u{007F} c1\\u{0085}.db"},
      {"\u200E\u200F\u061C\u202A\u202B\u202C\u202D",
       "\\u{200E}\\u{200F}\\u{061C}\\u{202A}\\u{202B}"
       "\\u{202C}\\u{202D}"},
      {"\u2066\u2067\u2068\u2069", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"line\u2028para\u2029.db", "line\\u{2028}para\\u{2029}.db"},
      {"\u200B\u2065\u206A", "\u200B\u2065\u206A"},  // neighbours that change nothing
      {"bad-\xFF.db", "bad-\\xFF.db"},
      {"cut-\xE2\x80.db", "cut-\\xE2\\x80.db"},         // every byte of a cut sequence
      {"sur\xED\xA0\x80.db", "sur\\xED\\xA0\\x80.db"},  // an encoded surrogate
      {"\xC0\xAF", "\\xC0\\xAF"},                       // an overlong "/"
  };
  // Failures are labelled with the expected shown form, because the input bytes may not print
  // readably.
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.bytes), c.shown) << c.shown;
}

}  // namespace
}  // namespace corv::text
