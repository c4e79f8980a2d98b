#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "corv/signin/settings.hpp"

// Signing in to the suite's account service. The bearer token lives in the settings
// file under "accountToken" and nowhere else; each call reads it afresh and makes at
// most one request. Every failure is one sentence.
namespace corv::signin {

// The suite's web domain: the default account site's host, named in the no-reply texts.
inline constexpr std::string_view kSuiteDomain = "corvane.example";

inline constexpr std::chrono::milliseconds kAccountTimeout{30000};
inline constexpr std::chrono::milliseconds kSignOutTimeout{4000};

// A reply of the site: its status and its body read as JSON (null when empty or not
// JSON); status 0 when nothing was sent.
struct AccountReply {
  std::uint16_t status = 0;
  nlohmann::json body;
};

// Deeper than any answer the site gives: the page gets the body, and our writer and
// the page's reader both walk it level by level.
inline constexpr int kMostAnswerDepth = 128;

// A reply's body as JSON: null when it is empty or not JSON; a sentence when it nests
// deeper than kMostAnswerDepth.
std::expected<nlohmann::json, std::string> read_account_answer(std::string_view body);

// Whether requests may go to the site: "https://" with a clean authority, or
// "http://" to 127.0.0.1, localhost or [::1] with an optional port of digits. A clean
// authority is not empty and holds no "@", backslash, white space or control character.
bool is_secure_site(std::string_view site);

// The configured "accountSite" trimmed of white space and trailing slashes, or the
// suite's own site when there is none; fails when the site is not secure.
std::expected<std::string, std::string> account_site(const Settings& settings);

// Trades the sign-in code and its verifier for a token and stores it.
std::expected<void, std::string> exchange_token(
    const std::filesystem::path& settings_file, std::string_view code, std::string_view verifier,
    std::chrono::milliseconds timeout = kAccountTimeout);

// GET of the path with the token; without a token nothing is sent and the answer is
// {0, null}. With `forget_on_401` a 401 reply forgets the account.
std::expected<AccountReply, std::string> account_get(
    const std::filesystem::path& settings_file, std::string_view path, bool forget_on_401,
    std::chrono::milliseconds timeout = kAccountTimeout);

// Tells the site, best effort, then forgets the account whatever happened.
std::expected<void, std::string> sign_out(const std::filesystem::path& settings_file,
                                          std::chrono::milliseconds timeout = kSignOutTimeout);

}  // namespace corv::signin
