#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

// One page file compiled into the program: its path with a leading "/" and its
// bytes as one brotli stream. Tables are sorted by key.
struct PageFile {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

struct AssetPolicy {
  std::string_view content_security_policy;  // sent with HTML answers only
  std::string_view allow_origin;
};

struct AssetAnswer {
  std::string key;  // the page file that answered
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The file under exactly this key, or nullptr.
const PageFile* find_page_file(std::span<const PageFile> table, std::string_view key);

// Answers a request for a path: the file under the path, else the path with
// ".html", else with "/index.html", else "/index.html" itself; none only when even
// that is missing or a file cannot be decompressed.
std::optional<AssetAnswer> serve_page_file(std::span<const PageFile> table, std::string_view path,
                                           const AssetPolicy& policy);

std::string_view content_type_for(std::string_view key);

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace desktop
