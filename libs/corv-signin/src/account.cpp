/*
 * Signs the person in to the account site, queries it and signs them out, each call loading afresh
 * the settings file it is given. account_site takes the address from "accountSite" or the suite's
 * default and refuses any that is_secure_site rejects, so nothing is sent to an unchecked host.
 * exchange_token posts the code and verifier to /api/token/ and stores the token it gets back as
 * "accountToken". account_get and sign_out send that token as a bearer header. Every reply body
 * passes through read_account_answer first.
 */
#include "corv/signin/account.hpp"

#include "control_chars.hpp"
#include "corv/json/bounded.hpp"
#include "corv/text/utf8.hpp"
#include "http.hpp"

namespace corv::signin {
namespace {

using nlohmann::json;

constexpr std::string_view kRefusedSite =
    "The account site is not a secure address, so nothing was sent.";
constexpr std::string_view kNoToken = "The site did not send a token.";

bool has_control(std::string_view text) {
  for (const char32_t c : text::code_points(text)) {
    if (is_control(c)) return true;
  }
  return false;
}

// The text after a scheme up to the first "/", "?" or "#".
std::string_view authority_after(std::string_view text, std::string_view prefix) {
  const std::string_view rest = text.substr(prefix.size());
  return rest.substr(0, rest.find_first_of("/?#"));
}

// A "@" is refused because user information before it would move the real host to whatever follows
// it.
bool clean_authority(std::string_view authority) {
  if (authority.empty()) return false;
  for (const char32_t c : text::code_points(authority)) {
    if (c == U'@' || c == U'\\' || text::is_white_space(c) || is_control(c)) return false;
  }
  return true;
}

bool loopback_authority(std::string_view authority) {
  std::string_view host;
  std::string_view port;
  // The IPv6 loopback holds colons of its own, so it is split by length, not at the first colon.
  if (authority.starts_with("[::1]")) {
    host = authority.substr(0, 5);
    port = authority.substr(5);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  if (port.empty()) return true;
  if (port.size() == 1) return false;
  for (const char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The stored token: a non-empty string.
std::optional<std::string> stored_token(const Settings& settings) {
  const auto it = settings.find("accountToken");
  if (it == settings.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

// The host and port of a secure site, as the time-out names it.
std::string site_name(std::string_view site) {
  const std::string_view prefix = site.starts_with("https://") ? "https://" : "http://";
  return std::string(authority_after(site, prefix));
}

std::string default_site() { return "https://" + std::string(kSuiteDomain); }

}  // namespace

// An empty body and one that is not JSON both read as null, so callers find no object in them.
// Only an answer nested past kMostAnswerDepth is an error, and callers report it whatever the
// status.
std::expected<json, std::string> read_account_answer(std::string_view body) {
  if (body.empty()) return nullptr;
  auto parsed = corv::json::read_bounded(body, kMostAnswerDepth);
  if (parsed) return std::move(*parsed);
  if (parsed.error() == corv::json::ReadFault::TooDeep) {
    return std::unexpected("The account site sent an answer nested too deeply to read.");
  }
  return nullptr;
}

bool is_secure_site(std::string_view site) {
  const std::string_view text = text::trim(site);
  if (text.starts_with("https://")) return clean_authority(authority_after(text, "https://"));
  if (text.starts_with("http://")) {
    const std::string_view authority = authority_after(text, "http://");
    return clean_authority(authority) && loopback_authority(authority);
  }
  return false;
}

std::expected<std::string, std::string> account_site(const Settings& settings) {
  std::string site;
  if (const auto it = settings.find("accountSite"); it != settings.end() && it->is_string()) {
    std::string_view text = text::trim(it->get_ref<const std::string&>());
    while (text.ends_with('/')) text.remove_suffix(1);
    site = std::string(text);
  }
  if (site.empty()) site = default_site();
  if (!is_secure_site(site)) return std::unexpected(std::string(kRefusedSite));
  return site;
}

std::expected<void, std::string> exchange_token(const std::filesystem::path& settings_file,
                                                std::string_view code, std::string_view verifier,
                                                std::chrono::milliseconds timeout) {
  const auto site = account_site(load_settings(settings_file));
  if (!site) return std::unexpected(site.error());
  json body = json::object();
  body["code"] = code;
  body["verifier"] = verifier;
  std::string body_text;
  // The strict handler throws on text that is not valid UTF-8 instead of replacing it, and the
  // exception's text is returned.
  try {
    // The page's strings are valid UTF-8 already; "code" sorts before "verifier".
    body_text = body.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  auto reply = http::send({.post = true,
                           .url = *site + "/api/token/",
                           .bearer = std::nullopt,
                           .json_body = std::move(body_text),
                           .timeout = timeout,
                           .site_name = site_name(*site)});
  if (!reply) return std::unexpected(reply.error());
  const auto read = read_account_answer(reply->body);
  if (!read) return std::unexpected(read.error());
  const json& answer = *read;
  // Any 2xx status counts as success. Storing the token is the last step, and its own failure is
  // returned as it is.
  if (reply->status >= 200 && reply->status <= 299) {
    const auto token = answer.is_object() ? answer.find("token") : answer.end();
    // A token with control characters could never be sent back as a header.
    if (token == answer.end() || !token->is_string() ||
        token->get_ref<const std::string&>().empty() ||
        has_control(token->get_ref<const std::string&>())) {
      return std::unexpected(std::string(kNoToken));
    }
    return store_setting(settings_file, "accountToken", *token);
  }
  // Outside 2xx, a string "error" member is passed on word for word; anything else gets the
  // generic sentence.
  if (answer.is_object()) {
    if (const auto error = answer.find("error"); error != answer.end() && error->is_string()) {
      return std::unexpected(error->get<std::string>());
    }
  }
  return std::unexpected("The site would not issue a token.");
}

std::expected<AccountReply, std::string> account_get(const std::filesystem::path& settings_file,
                                                     std::string_view path, bool forget_on_401,
                                                     std::chrono::milliseconds timeout) {
  const Settings settings = load_settings(settings_file);
  const auto token = stored_token(settings);
  // With no stored token nothing is sent: status 0 and a null body tell the caller that no request
  // was made.
  if (!token) return AccountReply{0, nullptr};
  const auto site = account_site(settings);
  if (!site) return std::unexpected(site.error());
  if (has_control(*token)) {
    return std::unexpected("The stored account token cannot be used, so nothing was sent.");
  }
  auto reply = http::send({.post = false,
                           .url = *site + std::string(path),
                           .bearer = token,
                           .json_body = std::nullopt,
                           .timeout = timeout,
                           .site_name = site_name(*site)});
  if (!reply) return std::unexpected(reply.error());
  // After a 401 the account may be forgotten, yet the reply and its status are still returned.
  // Only a failure to forget replaces them.
  if (reply->status == 401 && forget_on_401) {
    if (auto forgotten = forget_account(settings_file); !forgotten) {
      return std::unexpected(forgotten.error());
    }
  }
  auto body = read_account_answer(reply->body);
  if (!body) return std::unexpected(body.error());
  return AccountReply{static_cast<std::uint16_t>(reply->status), std::move(*body)};
}

std::expected<void, std::string> sign_out(const std::filesystem::path& settings_file,
                                          std::chrono::milliseconds timeout) {
  const Settings settings = load_settings(settings_file);
  const auto token = stored_token(settings);
  const auto site = account_site(settings);
  if (token && site && !has_control(*token)) {
    // Best effort: whatever the site answers, or if it never does, the account goes.
    (void)http::send({.post = true,
                      .url = *site + "/api/sign-out/",
                      .bearer = token,
                      .json_body = std::nullopt,
                      .timeout = timeout,
                      .site_name = site_name(*site)});
  }
  // The account is forgotten locally even when there was no token, no acceptable site, or a token
  // that could not be sent.
  return forget_account(settings_file);
}

}  // namespace corv::signin
