// Feeds arbitrary bytes to what the updater reads from the network: the manifest,
// a version, the signature file and the key. Nothing may crash; an offer is only
// ever for a newer version than the running one, and nothing verifies against a
// key that did not sign it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "desktop/minisign.hpp"
#include "desktop/update_manifest.hpp"

namespace {

// A real public key; no input can hold a signature its secret half made.
constexpr std::string_view kKey =
    "untrusted comment: minisign public key 7A673848CBA06352\n"
    "RWRSY6DLSDhneiEQ5jM4tOvPWN/+ZIxQi6ngZQlTQrWqHyvPUSD/BqAr\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const desktop::Version current{0, 8, 0, {}};

  if (const auto version = desktop::parse_version(text); version) {
    if (desktop::compare_versions(*version, *version) != 0) std::abort();
  }
  if (const auto offer = desktop::read_manifest(text, current); offer && *offer) {
    const auto version = desktop::parse_version((*offer)->version);
    if (!version || desktop::compare_versions(*version, current) <= 0) std::abort();
  }
  desktop::read_signing_key(text);
  const auto key = desktop::read_signing_key(kKey);
  if (!key) std::abort();
  // The input as a signature over itself, and its first half as a signature over the rest.
  const std::span<const std::uint8_t> bytes(data, size);
  if (desktop::verify_signature(*key, text, bytes)) std::abort();
  const std::size_t half = size / 2;
  if (desktop::verify_signature(*key, text.substr(0, half), bytes.subspan(half))) std::abort();
  const desktop::UpdateOffer offer{"0.9.0", "https://updates.corvane.example/x", std::string(text),
                                   size};
  if (desktop::check_signed_update(kKey, current, offer, bytes)) std::abort();
  return 0;
}
