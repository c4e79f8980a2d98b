/*
 * Tests the account calls against a FakeAccountSite listening on loopback: which addresses pass
 * is_secure_site, how account_site picks the site from settings, and how exchange_token,
 * account_get and sign_out talk to the site and change the settings file. The Account fixture
 * writes a settings file whose accountSite is the fake site. Each test scripts replies with
 * site.answer, calls the code, then checks what site.seen() received and what load_settings reads
 * back.
 */
#include "corv/signin/account.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fake_account_site.hpp"
#include "test_support/environment.hpp"
#include "test_support/files.hpp"
#include "test_support/temp_dir.hpp"

namespace corv::signin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeAccountSite;
using testing::Scripted;
using Kind = Scripted::Kind;

TEST(AccountSite, TheSecurityRule) {
  struct Case {
    const char* site;
    bool secure;
  };
  const Case cases[] = {
      {"https://corvane.example", true},
      {"https://any.host:99/with/path?q#f", true},
      {"  https://a.example  ", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:0", true},
      {"http://127.0.0.1:99999/x", true},
      {"http://localhost:8080", true},
      {"http://[::1]:8080", true},
      {"http://[::1]", true},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:8a", false},
      {"http://LOCALHOST", false},
      {"HTTP://127.0.0.1", false},
      {"http://corvane.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://user@127.0.0.1", false},
      {"https://user@a.example", false},
      {"https://a\\b.example", false},
      {"https://a b.example", false},
      {"https://a\x01.example", false},
      {"https:///path", false},
      {"http://", false},
      {"ftp://a.example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_secure_site(c.site), c.secure) << c.site;
}

TEST(AccountSite, ConfiguredTrimmedOrTheSuitesOwn) {
  const std::string refused = "The account site is not a secure address, so nothing was sent.";
  struct Case {
    const char* settings;
    std::expected<std::string, std::string> site;
  };
  const Case cases[] = {
      {R"({})", "https://corvane.example"},
      {R"({"accountSite": 7})", "https://corvane.example"},
      {R"({"accountSite": ""})", "https://corvane.example"},
      {R"({"accountSite": "  \t "})", "https://corvane.example"},
      {R"({"accountSite": "///"})", "https://corvane.example"},
      {R"({"accountSite": " https://a.example/base// "})", "https://a.example/base"},
      {R"({"accountSite": "http://localhost:5"})", "http://localhost:5"},
      {R"({"accountSite": "http://a.example"})", std::unexpected(refused)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(account_site(json::parse(c.settings)), c.site) << c.settings;
}

struct Account : ::testing::Test {
  test_support::TempDir dir;
  test_support::ScopedEnvironment env;
  FakeAccountSite site;
  fs::path file = dir / "settings.json";

  void SetUp() override {
    // Requests must reach the fake site itself, never a proxy.
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env.set(proxy, nullptr);
    }
    settings(json::object());
  }
  // Always overwrites accountSite with the fake site, so tests that want another site write the
  // file themselves.
  void settings(json values) {
    values["accountSite"] = site.site();
    test_support::write_file(file, values.dump());
  }
  json stored() { return load_settings(file); }
};

// The exchange is one POST with a JSON body in which the quote in the verifier is escaped. It
// carries no authorization header, since no token exists yet.
TEST_F(Account, ExchangeStoresTheTokenInAFileOnlyItsOwnerReads) {
  site.answer("/api/token/", {200, R"({"token": "tok-1", "extra": true})"});
  ASSERT_TRUE(exchange_token(file, "the code", "the \"verifier\""));
  EXPECT_EQ(stored()["accountToken"], "tok-1");
  struct stat facts{};
  ASSERT_EQ(::stat(file.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);

  const auto seen = site.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/token/");
  EXPECT_EQ(seen[0].body, R"({"code":"the code","verifier":"the \"verifier\""})");
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Corvane/0.1.0");
  EXPECT_FALSE(seen[0].headers.contains("authorization"));
}

TEST_F(Account, ExchangeRepliesTheSiteMayGive) {
  struct Case {
    int status;
    std::string body;
    std::expected<void, std::string> result;
    json token;  // what is stored afterwards
  };
  const std::string no_token = "The site did not send a token.";
  const std::string would_not = "The site would not issue a token.";
  // 200 and 201 succeed only with a non-empty string token free of line breaks. A 400 with a
  // string error passes that text on, even an empty one. Any other 400 body, a 500 or a 302 gets
  // the fixed sentence, and no failing row stores a token.
  const Case cases[] = {
      {201, R"({"token": "tok-2"})", {}, "tok-2"},
      {200, R"({"token": ""})", std::unexpected(no_token), nullptr},
      {200, R"({"token": 5})", std::unexpected(no_token), nullptr},
      {200, R"({"token": "a\r\nX-Evil: 1"})", std::unexpected(no_token), nullptr},
      {200, "<html>not json</html>", std::unexpected(no_token), nullptr},
      {200, "", std::unexpected(no_token), nullptr},
      {400, R"({"error": "That code has expired."})", std::unexpected("That code has expired."),
       nullptr},
      {400, R"({"error": ""})", std::unexpected(""), nullptr},
      {400, R"({"error": 3})", std::unexpected(would_not), nullptr},
      {500, "<html>down</html>", std::unexpected(would_not), nullptr},
      {302, "", std::unexpected(would_not), nullptr},
  };
  for (const auto& c : cases) {
    // The file is reset each round so a token stored by the 201 case cannot show up in later rows.
    settings(json::object());
    site.answer("/api/token/", {c.status, c.body});
    EXPECT_EQ(exchange_token(file, "c", "v"), c.result) << c.status << " " << c.body;
    EXPECT_EQ(stored().value("accountToken", json(nullptr)), c.token) << c.body;
  }
}

// The body comes back parsed, so key order does not matter. A body that is not JSON becomes null
// while the status is still reported.
TEST_F(Account, WhoAmIAndDestinationsPassTheReplyOn) {
  settings({{"accountToken", "tok"}});
  site.answer("/api/whoami/", {200, R"({"name": "Ann", "b": 1, "a": [2]})"});
  site.answer("/api/destinations/", {503, "<html>busy</html>"});
  const auto me = account_get(file, "/api/whoami/", true);
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(me->status, 200);
  EXPECT_EQ(me->body, json::parse(R"({"a": [2], "b": 1, "name": "Ann"})"));
  const auto places = account_get(file, "/api/destinations/", false);
  ASSERT_TRUE(places) << places.error();
  EXPECT_EQ(places->status, 503);
  EXPECT_TRUE(places->body.is_null());
  for (const auto& seen : site.seen()) {
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.headers.at("authorization"), "Bearer tok");
  }
}

// The site here is insecure, yet the result is an empty success with status 0 rather than the
// refusal. So the missing or unusable token is judged first, and no request is made.
TEST_F(Account, WithoutATokenNothingIsSent) {
  for (const json& token : {json(nullptr), json(5), json("")}) {
    json values = {{"accountToken", token}};
    values["accountSite"] = "http://refused.example";
    test_support::write_file(file, values.dump());
    const auto reply = account_get(file, "/api/whoami/", true);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 0);
    EXPECT_TRUE(reply->body.is_null());
  }
  EXPECT_TRUE(site.seen().empty());
}

// The third argument decides whether a 401 signs out. For destinations the token stays; for whoami
// the token, name, state and cache are removed while accountSite and titlebar remain.
TEST_F(Account, A401ForgetsTheAccountOnlyForWhoAmI) {
  const json signed_in = {{"accountToken", "tok"},
                          {"accountName", "Ann"},
                          {"accountState", {{"name", "Ann"}}},
                          {"accountCache", {1}},
                          {"titlebar", "system"}};
  site.answer("/api/destinations/", {401, R"({"detail": "expired"})"});
  site.answer("/api/whoami/", {401, R"({"detail": "expired"})"});
  settings(signed_in);
  const auto places = account_get(file, "/api/destinations/", false);
  ASSERT_TRUE(places);
  EXPECT_EQ(places->status, 401);
  EXPECT_EQ(stored()["accountToken"], "tok");

  const auto me = account_get(file, "/api/whoami/", true);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 401);
  EXPECT_EQ(me->body, json::parse(R"({"detail": "expired"})"));
  EXPECT_EQ(stored(), json({{"accountSite", site.site()}, {"titlebar", "system"}}));
}

// sign_out reports success and forgets the account even though the site answers 500.
TEST_F(Account, SignOutTellsTheSiteWithAnEmptyBodyAndForgets) {
  settings({{"accountToken", "tok"}, {"accountName", "Ann"}});
  site.answer("/api/sign-out/", {500, "no"});
  ASSERT_TRUE(sign_out(file));
  EXPECT_EQ(stored(), json({{"accountSite", site.site()}}));
  const auto seen = site.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/sign-out/");
  EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].headers.at("content-length"), "0");
  EXPECT_EQ(seen[0].body, "");
}

// A port on which nothing listens.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// An unreachable site gives the fixed sentence and leaves the token, yet sign_out still succeeds
// and forgets it.
TEST_F(Account, ASiteThatIsDownOrRefused) {
  json values = {{"accountToken", "tok"}, {"accountName", "Ann"}};
  values["accountSite"] = "http://127.0.0.1:" + std::to_string(closed_port());
  test_support::write_file(file, values.dump());
  const std::string unreachable = "Could not reach corvane.example.";
  EXPECT_EQ(account_get(file, "/api/whoami/", true), std::unexpected(unreachable));
  EXPECT_EQ(exchange_token(file, "c", "v"), std::unexpected(unreachable));
  EXPECT_EQ(stored()["accountToken"], "tok");
  ASSERT_TRUE(sign_out(file));
  EXPECT_FALSE(stored().contains("accountToken"));

  const std::string refused = "The account site is not a secure address, so nothing was sent.";
  // This address puts "@evil.example" after the port, so it is refused without any request
  // reaching the fake site.
  values["accountSite"] = "http://127.0.0.1:" + std::to_string(site.port()) + "@evil.example";
  test_support::write_file(file, values.dump());
  EXPECT_EQ(account_get(file, "/api/whoami/", true), std::unexpected(refused));
  EXPECT_EQ(exchange_token(file, "c", "v"), std::unexpected(refused));
  ASSERT_TRUE(sign_out(file));
  EXPECT_FALSE(stored().contains("accountToken"));
  EXPECT_TRUE(site.seen().empty());
}

// A redirect's status goes back to the caller. The other fake site receiving nothing shows the
// bearer token was not carried to it.
TEST_F(Account, ARedirectIsAnsweredNotFollowed) {
  FakeAccountSite elsewhere;
  settings({{"accountToken", "tok"}});
  site.answer("/api/whoami/", {302, "", {"Location: " + elsewhere.site() + "/api/whoami/"}});
  const auto me = account_get(file, "/api/whoami/", true);
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(me->status, 302);
  EXPECT_TRUE(elsewhere.seen().empty()) << "the token followed the redirect";
}

// A stored token containing CR and LF is refused before any request, and sign_out still succeeds
// without contacting the site.
TEST_F(Account, AStoredTokenWithControlCharactersIsNeverSent) {
  settings({{"accountToken", "tok\r\nX-Evil: 1"}});
  EXPECT_EQ(account_get(file, "/api/whoami/", true),
            std::unexpected(
                std::string("The stored account token cannot be used, so nothing was sent.")));
  ASSERT_TRUE(sign_out(file));
  EXPECT_TRUE(site.seen().empty());
}

// An endless body is cut off as too large, and a drip-fed one fails after the given 300 ms. A JSON
// body with invalid UTF-8 gives status 200 with a null body.
TEST_F(Account, HostileRepliesAreBounded) {
  settings({{"accountToken", "tok"}});
  site.answer("/api/whoami/", {200, "", {}, Kind::Endless});
  EXPECT_EQ(account_get(file, "/api/whoami/", false),
            std::unexpected(std::string("The account site sent an answer too large to read.")));

  // The sentence names the site that was tried, not the suite's own.
  site.answer("/api/whoami/", {200, "", {}, Kind::Drip});
  EXPECT_EQ(
      account_get(file, "/api/whoami/", false, std::chrono::milliseconds(300)),
      std::unexpected("127.0.0.1:" + std::to_string(site.port()) + " took too long to answer."));

  site.answer("/api/whoami/", {200, "{\"name\": \"\xFF\xFE\"}"});
  const auto garbled = account_get(file, "/api/whoami/", false);
  ASSERT_TRUE(garbled) << garbled.error();
  EXPECT_EQ(garbled->status, 200);
  EXPECT_TRUE(garbled->body.is_null());
}

// 100000 levels of arrays are refused with a sentence, while 128 levels, the deepest kept, come
// back intact.
TEST_F(Account, AnAnswerNestedTooDeeplyIsRefusedWithASentence) {
  const std::string too_deep = "The account site sent an answer nested too deeply to read.";
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deepest_kept = std::string(128, '[') + std::string(128, ']');
  settings({{"accountToken", "tok"}});
  site.answer("/api/whoami/", {200, deep});
  EXPECT_EQ(account_get(file, "/api/whoami/", false), std::unexpected(too_deep));
  site.answer("/api/whoami/", {200, deepest_kept});
  const auto kept = account_get(file, "/api/whoami/", false);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->body, json::parse(deepest_kept));
  // The copy the page's answer makes would recurse once per level.
  const AccountReply copy = *kept;
  EXPECT_EQ(copy.body, kept->body);

  // A too-deep token reply is refused and the stored token is kept. A too-deep 400 body is refused
  // the same way rather than passed on as the error.
  site.answer("/api/token/", {200, "{\"token\": \"t\", \"x\": " + deep + "}"});
  EXPECT_EQ(exchange_token(file, "c", "v"), std::unexpected(too_deep));
  EXPECT_EQ(stored()["accountToken"], "tok");
  site.answer("/api/token/", {400, deep});
  EXPECT_EQ(exchange_token(file, "c", "v"), std::unexpected(too_deep));
}

}  // namespace
}  // namespace corv::signin
