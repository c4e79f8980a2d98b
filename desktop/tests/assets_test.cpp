/*
 * Tests serve_page_file, which picks an entry from a table of compressed page files for a
 * requested path and returns its key, decompressed body, content type and headers. SetUp
 * compresses a few small texts into a map and only then builds the table from that map, so every
 * test starts from the same five files. The tests cover the order in which lookup falls back,
 * which headers each content type gets, and refusal when there is no index or the bytes are
 * damaged.
 */
#include "desktop/assets.hpp"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "page_file_support.hpp"

namespace desktop {
namespace {

using testing::compress;

class PageFiles : public ::testing::Test {
 protected:
  std::map<std::string, std::vector<std::uint8_t>> storage;
  std::vector<PageFile> table;
  AssetPolicy policy{"default-src 'self'", "quillet://localhost"};

  void SetUp() override {
    for (auto [key, text] :
         {std::pair{"/index.html", "<html>home</html>"}, std::pair{"/main.js", "console.log(1)"},
          std::pair{"/shell/theme.css", "body{}"},
          std::pair{"/docs/index.html", "<html>docs</html>"},
          std::pair{"/about.html", "<html>about</html>"}}) {
      storage[key] = compress(text);
    }
    // The table is filled in the map's sorted key order, so "/about.html" comes first and
    // "/shell/theme.css" last, whatever order SetUp listed them in.
    for (const auto& [key, bytes] : storage) table.push_back({key, bytes});
  }

  // Folding the chosen key and the decoded body into one string lets each expectation check both
  // which file was picked and that it decompressed whole; "none" stands for no answer.
  std::string served(std::string_view path) {
    auto answer = serve_page_file(table, path, policy);
    return answer ? answer->key + " " + answer->body : "none";
  }
};

TEST_F(PageFiles, LookupFallsBackInOrder) {
  EXPECT_EQ(served("/main.js"), "/main.js console.log(1)");
  // A path with no exact entry is tried with ".html" appended, then as a folder holding
  // "index.html".
  EXPECT_EQ(served("/about"), "/about.html <html>about</html>");
  EXPECT_EQ(served("/docs"), "/docs/index.html <html>docs</html>");
  // A script's path without its extension is not the script.
  EXPECT_EQ(served("/main"), "/index.html <html>home</html>");
  // Anything that matches nothing, including a path that climbs above the root and the bare root,
  // is answered with "/index.html".
  EXPECT_EQ(served("/../../etc/passwd"), "/index.html <html>home</html>");
  EXPECT_EQ(served("/"), "/index.html <html>home</html>");
}

TEST_F(PageFiles, HeadersAndContentTypes) {
  auto html = serve_page_file(table, "/index.html", policy);
  ASSERT_TRUE(html);
  EXPECT_EQ(html->content_type, "text/html");
  // Header order counts in this comparison: the origin header comes before the policy.
  EXPECT_EQ(html->headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Access-Control-Allow-Origin", "quillet://localhost"},
                               {"Content-Security-Policy", "default-src 'self'"}}));
  for (auto [path, type] :
       {std::pair{"/main.js", "text/javascript"}, std::pair{"/shell/theme.css", "text/css"}}) {
    auto answer = serve_page_file(table, path, policy);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->content_type, type);
    EXPECT_EQ(answer->headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"Access-Control-Allow-Origin", "quillet://localhost"}}))
        << "only HTML carries the policy";
  }
}

TEST_F(PageFiles, NothingWithoutAnIndexOrWithDamagedBytes) {
  std::vector<PageFile> no_index;
  std::ranges::copy_if(table, std::back_inserter(no_index),
                       [](const PageFile& f) { return f.key != "/index.html"; });
  // Without "/index.html" there is nothing to fall back to, so an unknown path gets no answer
  // while an exact hit is still served.
  EXPECT_FALSE(serve_page_file(no_index, "/missing", policy));
  EXPECT_TRUE(serve_page_file(no_index, "/main.js", policy));

  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  const std::vector<PageFile> damaged = {{"/index.html", junk}};
  // Bytes that do not decompress give no answer rather than a garbled body.
  EXPECT_FALSE(serve_page_file(damaged, "/index.html", policy));
  // A stream cut short is refused, not served half.
  auto whole = compress(std::string(100000, 'x'));
  // Halving the compressed stream of 100000 repeated bytes cuts it mid-stream.
  whole.resize(whole.size() / 2);
  EXPECT_FALSE(brotli_decompress(whole));
}

}  // namespace
}  // namespace desktop
