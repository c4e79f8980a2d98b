/*
 * Turns an update server's JSON answer into an update offer, and later checks a downloaded update
 * against its signature. parse_version and compare_versions supply the ordering used in both
 * steps. An offer is made only for a version newer than the running one. The signed version must
 * then equal the offered one and also be newer. read_manifest only decodes the signature;
 * check_signed_update is what refuses an unsigned or mismatched update.
 */
#include "desktop/update_manifest.hpp"

#include <charconv>

#include <sodium.h>
#include <nlohmann/json.hpp>

#include "corv/json/bounded.hpp"
#include "desktop/minisign.hpp"

namespace desktop {
namespace {

using Json = nlohmann::json;

// A manifest is one flat object; this leaves room for whatever a server adds.
constexpr int kMostManifestDepth = 32;

// Accepts only decimal digits that fill the whole text: "" and leading zeros such as "01" are
// refused, while "0" alone passes. from_chars also rejects a sign, and it reports a value above
// the uint64 range as an error.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // Everything after the first dash is the pre-release, later dashes included, e.g. "1.2.3-rc.1"
  // gives "rc.1" and leaves "1.2.3" to be split into numbers.
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
    if (v.pre.empty() || v.pre.find_first_not_of(
                             "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.-") !=
                             std::string::npos) {
      return std::nullopt;
    }
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto value = number(text.substr(0, dot));
    if (!value) return std::nullopt;
    *parts[i] = *value;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre == b.pre) return 0;
  if (a.pre.empty()) return 1;  // a release is newer than its pre-releases
  if (b.pre.empty()) return -1;
  // Two pre-releases of the same number are ordered as plain strings.
  return a.pre < b.pre ? -1 : 1;
}

// Returns an error for an unusable answer, an empty optional when the offered version is not newer
// than current, and otherwise the offer. The url is required only once the version is known to be
// newer.
std::expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view json,
                                                                     const Version& current) {
  const auto read = corv::json::read_bounded(json, kMostManifestDepth);
  // Too deep is told apart so the message says why; any other read failure, or a non-object, falls
  // to the generic message below.
  if (!read && read.error() == corv::json::ReadFault::TooDeep) {
    return std::unexpected(std::string("The update server's answer is nested too deeply to read"));
  }
  if (!read || !read->is_object()) {
    return std::unexpected(std::string("The update server's answer is not an update manifest"));
  }
  const Json& manifest = *read;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto version_text = text("version");
  const auto version = version_text ? parse_version(*version_text) : std::nullopt;
  if (!version)
    return std::unexpected(std::string("The update server's answer names no valid version"));
  if (compare_versions(*version, current) <= 0) return std::optional<UpdateOffer>();
  const auto url = text("url");
  const auto signature = text("signature");
  if (!url || url->empty())
    return std::unexpected(std::string("The update server's answer names no download"));
  UpdateOffer offer{*version_text, *url, {}, std::nullopt};
  if (signature && !signature->empty()) {
    // The buffer is as long as the encoded text, which always covers the decoded length. A
    // signature that fails to decode, or a failed sodium_init, leaves offer.signature empty, so
    // check_signed_update later reports the update as unsigned.
    std::vector<std::uint8_t> decoded(signature->size());
    std::size_t length = 0;
    if (sodium_init() >= 0 &&
        sodium_base642bin(decoded.data(), decoded.size(), signature->data(), signature->size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0) {
      offer.signature.assign(decoded.begin(),
                             decoded.begin() + static_cast<std::ptrdiff_t>(length));
    }
  }
  const auto size = manifest.find("size");
  if (size != manifest.end()) {
    // Only a non-negative integer is accepted; a negative, fractional or string size is an error
    // rather than being ignored.
    if (!size->is_number_unsigned())
      return std::unexpected(std::string("The update server's answer has a bad size"));
    offer.size = size->get<std::uint64_t>();
  }
  return std::optional<UpdateOffer>(std::move(offer));
}

std::expected<void, std::string> check_signed_update(std::string_view public_key,
                                                     const Version& current,
                                                     const UpdateOffer& offer,
                                                     std::span<const std::uint8_t> bytes) {
  if (offer.signature.empty()) return std::unexpected(std::string("The update is not signed"));
  auto key = read_signing_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto trusted = verify_signature(*key, offer.signature, bytes);
  if (!trusted) return std::unexpected(trusted.error());
  // The version carried by the verified signature must equal the manifest's version text exactly
  // and, once parsed, be newer than current. A signature made for another release is therefore
  // refused even when the bytes verify.
  const std::string signed_version = trusted_field(*trusted, "version");
  if (signed_version != offer.version) {
    return std::unexpected("The update's signature is for version " +
                           (signed_version.empty() ? std::string("(none)") : signed_version) +
                           ", not " + offer.version);
  }
  const auto offered = parse_version(signed_version);
  if (!offered || compare_versions(*offered, current) <= 0) {
    return std::unexpected("The signed version " + signed_version +
                           " is not newer than the running one");
  }
  return {};
}

}  // namespace desktop
