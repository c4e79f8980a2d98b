/*
 * Serves the page's files from a table of brotli-compressed entries sorted by key. A path is
 * looked up under a few candidate keys, and the first one found is decompressed. It is answered
 * with a content type chosen by its extension and an allow-origin header from the policy; HTML
 * files also get the policy's content security policy.
 */
#include "desktop/assets.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

namespace desktop {

// Binary search, so the table must be sorted by key. The first entry not less than `key` counts
// only if it matches exactly.
const PageFile* find_page_file(std::span<const PageFile> table, std::string_view key) {
  const auto it = std::ranges::lower_bound(table, key, {}, &PageFile::key);
  return it != table.end() && it->key == key ? &*it : nullptr;
}

std::string_view content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  if (key.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

// Decodes into a 16 KiB chunk, appending what each pass produced. All input is given at once, so a
// request for more input means the stream was cut short.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  std::uint8_t chunk[16384];
  for (;;) {
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or the stream ended early
  }
}

std::optional<AssetAnswer> serve_page_file(std::span<const PageFile> table, std::string_view path,
                                           const AssetPolicy& policy) {
  // For "/about" the keys tried are "/about", "/about.html", "/about/index.html", then
  // "/index.html". Any unknown path therefore gets the index page, and the answer names the key
  // that matched.
  const std::string candidates[] = {std::string(path), std::string(path) + ".html",
                                    std::string(path) + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    const PageFile* file = find_page_file(table, key);
    if (file == nullptr) continue;
    auto body = brotli_decompress(file->brotli);
    // A match that fails to decompress ends the search rather than trying the next candidate.
    if (!body) return std::nullopt;
    AssetAnswer answer{key, std::string(content_type_for(key)), {}, std::move(*body)};
    answer.headers.emplace_back("Access-Control-Allow-Origin", policy.allow_origin);
    if (answer.content_type == "text/html") {
      answer.headers.emplace_back("Content-Security-Policy", policy.content_security_policy);
    }
    return answer;
  }
  return std::nullopt;
}

}  // namespace desktop
