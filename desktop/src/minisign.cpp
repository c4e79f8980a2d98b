/*
 * Reads a minisign-style Ed25519 public key and checks a detached signature against data using
 * libsodium. verify_signature first checks the data signature, then the global signature that
 * binds the trusted comment to it. Only after both pass does it return that comment, which
 * trusted_field splits into name:value words. Each public call starts libsodium first.
 */
#include "desktop/minisign.hpp"

#include <algorithm>
#include <vector>

#include <sodium.h>

namespace desktop {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on newlines and drops one trailing carriage return per line; a final newline adds no
// empty line, so "a\r\nb\n" gives "a" and "b", while blank lines in between are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::expected<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text) {
  // An empty buffer has no address to hand the decoder.
  if (text.empty()) return std::unexpected(std::string("it is empty"));
  // Decoding never yields more bytes than characters, so text.size() is room enough, and the
  // vector is cut to the decoded length afterwards.
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected(std::string("it is not base64"));
  }
  bytes.resize(length);
  return bytes;
}

bool ready() { return sodium_init() >= 0; }

}  // namespace

std::expected<SigningKey, std::string> read_signing_key(std::string_view text) {
  if (!ready()) return std::unexpected(std::string("the signature library could not start"));
  // Declared outside the branch because text is rebound to view it and must stay valid for the
  // lines below.
  std::string decoded;
  if (!text.starts_with(kUntrusted)) {
    auto bytes = from_base64(text);
    if (!bytes) return std::unexpected("The update key cannot be read: " + bytes.error());
    decoded.assign(bytes->begin(), bytes->end());
    text = decoded;
  }
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("The update key cannot be read: it is not a public key"));
  }
  auto raw = from_base64(lines[1]);
  // 42 bytes: a 2-byte "Ed" tag, then the 8-byte key id copied from offset 2, then the 32-byte key
  // copied from offset 10.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected(
        std::string("The update key cannot be read: it is not an Ed25519 public key"));
  }
  SigningKey key;
  std::copy_n(raw->begin() + 2, 8, key.id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, std::string> verify_signature(const SigningKey& key,
                                                         std::string_view signature_text,
                                                         std::span<const std::uint8_t> data) {
  if (!ready()) return std::unexpected(std::string("the signature library could not start"));
  const auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("The update's signature is missing or cannot be read"));
  }
  auto signature = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // 74 bytes: 2-byte tag, 8-byte key id, 64-byte signature starting at offset 10; the global
  // signature is a bare 64 bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) {
    return std::unexpected(std::string("The update's signature is missing or cannot be read"));
  }
  // "Ed" signs the data itself, while "ED" signs its 64-byte BLAKE2b hash from crypto_generichash.
  const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  if (!legacy && !prehashed)
    return std::unexpected(std::string("The update's signature is of an unknown kind"));
  if (!std::equal(key.id.begin(), key.id.end(), signature->begin() + 2)) {
    return std::unexpected(std::string("The update was signed with another key"));
  }
  const std::uint8_t* sig = signature->data() + 10;
  int verified = -1;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig, hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig, data.data(), data.size(), key.key.data());
  }
  if (verified != 0)
    return std::unexpected(std::string("The update's signature does not match its contents"));
  // The global signature covers the 64 signature bytes followed by the comment text without its
  // prefix, so an edited comment, or one taken from another signature, fails here.
  const std::string_view trusted = lines[2].substr(kTrusted.size());
  std::vector<std::uint8_t> bound(sig, sig + 64);
  bound.insert(bound.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), bound.data(), bound.size(), key.key.data()) !=
      0) {
    return std::unexpected(
        std::string("The update's trusted comment does not match its signature"));
  }
  return std::string(trusted);
}

std::string trusted_field(std::string_view trusted_comment, std::string_view name) {
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    const auto end = trusted_comment.find_first_of(" \t", at);
    const std::string_view word =
        trusted_comment.substr(at, end == std::string_view::npos ? end : end - at);
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == ':') {
      return std::string(word.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace desktop
