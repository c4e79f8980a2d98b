/*
 * Chooses the unpacking limit for each part and turns byte counts and limit breaches into the
 * sentences that users see. Media parts, found by folder or by extension, get the media limit.
 * Sizes below 1 GB round up to whole units, and larger ones are shown with one decimal.
 */
#include "corv/container/limits.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace corv::container {
namespace {

// Matched anywhere in the lower-cased name, so a folder at the top level with no leading slash
// does not count.
constexpr std::string_view kMediaFolders[] = {"/media/", "/embeddings/", "/fonts/"};
constexpr std::string_view kMediaExtensions[] = {
    "png", "jpg", "gif", "bmp", "tif", "emf",  "wmf",  "svg",  "mp3",   "mp4",    "m4a",
    "wav", "mov", "avi", "wmv", "bin", "jpeg", "tiff", "webp", "odttf", "fntdata"};

// Rounds up. 1025 bytes gives "2 KB", and 1048575 gives "1024 KB".
std::uint64_t ceil_div(std::uint64_t n, std::uint64_t d) { return n / d + (n % d != 0 ? 1 : 0); }

}  // namespace

std::string size_text(std::uint64_t n) {
  if (n < 1024) return std::to_string(n) + " bytes";
  if (n < 1048576) return std::to_string(ceil_div(n, 1024)) + " KB";
  if (n < 1073741824) return std::to_string(ceil_div(n, 1048576)) + " MB";
  // printf rounds the exact binary value to nearest, a tie to even.
  char text[48];
  // Example: 1610612736 bytes is shown as "1.5 GB", and exactly 1073741824 bytes as "1.0 GB".
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(n) / 1073741824.0);
  return text;
}

std::string limit_error_text(const PackageLimitError& e) {
  if (e.kind == PackageLimitError::Kind::TooLargeUnpacked) {
    return "The file unpacks to " + size_text(e.size.value_or(0)) + " (the limit is " +
           size_text(e.limit) + ").";
  }
  if (!e.size) {
    return "The part " + e.part + " unpacks to more than " + size_text(e.limit) +
           " (the limit is " + size_text(e.limit) + ").";
  }
  return "The part " + e.part + " unpacks to " + size_text(*e.size) + " (the limit is " +
         size_text(e.limit) + ").";
}

// Example: "word/MEDIA/a.xml" has the media limit by folder, and "doc.xml" has the part limit. A
// name without a dot is compared whole as its extension, so a name of just "png" gets the media
// limit.
std::uint64_t part_limit(const PackageLimits& limits, std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto folder : kMediaFolders) {
    if (lower.find(folder) != std::string::npos) return limits.media_part_bytes;
  }
  const auto dot = lower.rfind('.');
  const std::string_view ext =
      dot == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(dot + 1);
  // A quick filter: the listed extensions are 3, 4, 5 or 7 characters long, so other lengths
  // cannot match.
  if (ext.size() >= 3 && ext.size() <= 7 && ext.size() != 6) {
    for (auto media : kMediaExtensions) {
      if (ext == media) return limits.media_part_bytes;
    }
  }
  return limits.part_bytes;
}

}  // namespace corv::container
