#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace desktop {

// An Ed25519 public key in the signing tool's form: its key id and its key.
struct SigningKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key from its two-line text ("untrusted comment: ...", then the
// base64 of the key) or from that text's own base64, as the program carries it.
std::expected<SigningKey, std::string> read_signing_key(std::string_view text);

// Checks a signature file's text (untrusted comment, signature, trusted comment,
// global signature) over `data`: the key id, the signature (over the data, or over
// its BLAKE2b-512 hash for the prehashed kind) and the global signature binding the
// trusted comment. Answers the trusted comment.
std::expected<std::string, std::string> verify_signature(const SigningKey& key,
                                                         std::string_view signature_text,
                                                         std::span<const std::uint8_t> data);

// The value of "name:value" among the trusted comment's blank- or tab-separated
// words; empty when it has none.
std::string trusted_field(std::string_view trusted_comment, std::string_view name);

}  // namespace desktop
