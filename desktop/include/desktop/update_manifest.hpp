#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace desktop {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;  // empty for a release
};
// "MAJOR.MINOR.PATCH" with an optional "-pre-release"; nothing else.
std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as a is older than, the same as or newer than b.
int compare_versions(const Version& a, const Version& b);

// What the update server offers: the version, where its program file is, and the
// signature file's text (the manifest carries it as base64).
struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;
};

// The manifest's JSON; an offer only for a newer version than `current`.
std::expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view json,
                                                                     const Version& current);

// The signature over `bytes` must verify against `public_key` and its trusted comment
// must name the offered version, newer than `current`: an old signed file can never
// be offered as new.
std::expected<void, std::string> check_signed_update(std::string_view public_key,
                                                     const Version& current,
                                                     const UpdateOffer& offer,
                                                     std::span<const std::uint8_t> bytes);

}  // namespace desktop
