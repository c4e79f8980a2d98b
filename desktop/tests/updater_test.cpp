/*
 * Tests the updater from end to end against a loopback HTTP server the test starts, with signing
 * keys made in the test by libsodium in the signing tool's formats. UpdaterTest wires the two
 * together: its config points at the server, trusts the test key and caps downloads at 1048576
 * bytes, and offer() sets the manifest and file answers before check_and_install() runs
 * check_for_update and then update_program. The server answers one connection at a time from a
 * path-to-reply map that the test can change between calls. Other tests reach the updater through
 * the bridge, or check version parsing, signature reading and a folder that cannot be written.
 */
#include "desktop/updater.hpp"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <sodium.h>

#include "desktop/minisign.hpp"
#include "test_support/files.hpp"
#include "test_support/programs.hpp"
#include "test_support/temp_dir.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// sodium_base64_ENCODED_LEN counts the terminating NUL, so the buffer is one byte longer than the
// text; strlen trims the string back to the encoded characters alone.
std::string base64(const std::uint8_t* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string base64(std::string_view text) {
  return base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A signing key made in the test, writing the signing tool's formats.
struct TestKey {
  std::uint8_t id[8];
  std::uint8_t pk[crypto_sign_PUBLICKEYBYTES];
  std::uint8_t sk[crypto_sign_SECRETKEYBYTES];

  // sodium_init must succeed before any key or random bytes are made; a negative result fails the
  // test but the constructor still goes on.
  TestKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }

  // The key line is the two-byte tag, the 8-byte id and the public key, base64-encoded under an
  // untrusted comment, in the form the signing tool writes.
  std::string public_text() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id), 8);
    raw.append(reinterpret_cast<const char*>(pk), sizeof pk);
    return "untrusted comment: minisign public key\n" + base64(raw) + "\n";
  }

  // Two signatures are made. The first, in the block line, covers the data, or with prehashed its
  // BLAKE2b hash (crypto_generichash_BYTES_MAX, 64 bytes), and its tag tells a reader which form
  // was used. The second, the global one, covers that first signature followed by the trusted
  // comment, so changing the comment breaks it.
  std::string sign(std::string_view data, std::string_view trusted, bool prehashed = true) const {
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    const std::uint8_t* message = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t length = data.size();
    if (prehashed) {
      crypto_generichash(hash, sizeof hash, message, length, nullptr, 0);
      message = hash;
      length = sizeof hash;
    }
    std::uint8_t sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, message, length, sk);
    // The tag has to match the hashing done above: "ED" for a hash, "Ed" for raw data. The refusal
    // cases use prehashed = false to sign other bytes in the raw form.
    std::string block(prehashed ? "ED" : "Ed");
    block.append(reinterpret_cast<const char*>(id), 8);
    block.append(reinterpret_cast<const char*>(sig), sizeof sig);
    std::string bound(reinterpret_cast<const char*>(sig), sizeof sig);
    bound += trusted;
    std::uint8_t global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const std::uint8_t*>(bound.data()),
                         bound.size(), sk);
    return "untrusted comment: signature\n" + base64(block) +
           "\ntrusted comment: " + std::string(trusted) + "\n" + base64(global, sizeof global) +
           "\n";
  }
};

// A loopback HTTP server with canned answers, started by the test.
class UpdateServer {
 public:
  // Whole sends the body as declared. Truncated declares twice the body's length and closes early.
  // Stall sends headers and then nothing. Endless declares 2 GiB and sends until it is stopped.
  enum class Mode { Whole, Truncated, Stall, Endless };
  struct Reply {
    int status = 200;
    std::string body;
    Mode mode = Mode::Whole;
    std::string extra_headers;
  };

  // Binding to port 0 lets the system pick a free loopback port, and getsockname reads back which
  // one it chose. The server thread starts only once port_ is set.
  UpdateServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ has to be set before shutdown: shutdown makes the blocked accept fail, and the loop then
  // sees stop_ and ends instead of accepting again.
  ~UpdateServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }

 private:
  // Connections are served one after another, so a Stall or Endless reply holds up every later
  // request until that client gives up or the server stops.
  void serve() {
    while (!stop_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept, including the one that shutdown causes, simply goes back to the stop_
      // check.
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }

  void answer(int client) {
    std::string request;
    char buffer[4096];
    // Only the headers are read, up to the blank line. Request bodies are ignored, and a client
    // that closes early gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // The path lies between the first and second spaces of the request line; for "GET /files/new
    // HTTP/1.1" it is "/files/new".
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    // A path with no reply set gets 404 with an empty body.
    Reply reply{404, "", Mode::Whole, ""};
    {
      std::lock_guard lock(mutex_);
      if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
    }
    std::size_t declared = reply.body.size();
    // Declaring twice the length, for example 76 bytes for a 38-byte body, makes the client see
    // the connection close before the body is complete.
    if (reply.mode == Mode::Truncated) declared *= 2;
    // 2 << 30 is 2147483648, far beyond the 1 MiB size cap the fixture sets.
    if (reply.mode == Mode::Endless) declared = std::size_t{2} << 30;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n" +
                       reply.extra_headers;
    // A stalled reply has no Content-Length, so the client cannot tell how much to wait for and
    // can only time out.
    if (reply.mode != Mode::Stall) head += "Content-Length: " + std::to_string(declared) + "\r\n";
    head += "\r\n";
    send_all(client, head);
    if (reply.mode == Mode::Stall) {
      // Headers and then nothing, until the client gives up.
      while (!stop_) {
        pollfd p{client, POLLIN, 0};
        // The client closing its end makes the socket readable, which ends the stall; otherwise
        // the loop checks stop_ every 50 ms.
        if (::poll(&p, 1, 50) > 0) return;
      }
      return;
    }
    if (reply.mode == Mode::Endless) {
      const std::string chunk(64 * 1024, 'x');
      // Sending 64 KiB chunks ends once the client stops reading and closes, since send then
      // fails; MSG_NOSIGNAL keeps that from raising SIGPIPE.
      while (!stop_ && send_all(client, chunk)) {
      }
      return;
    }
    send_all(client, reply.body);
  }

  // send may write only part of the data, so the loop keeps sending the rest and reports false on
  // the first error or zero-byte write.
  static bool send_all(int client, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::thread thread_;
};

// The fixture's endpoint template is expected to expand to this path for target linux, arch x86_64
// and current version 0.8.0; the manifest replies are set under it.
constexpr std::string_view kManifestPath = "/updates/quillet/linux/x86_64/0.8.0";
const std::string kOld = "#!/bin/sh\necho old\n";
// The new program writes "restarted" and its first argument into the file named by its second
// argument, which lets the restart test see that it ran.
const std::string kNew = "#!/bin/sh\necho \"restarted $1\" > \"$2\"\n";

std::string manifest(const std::string& version, const std::string& url,
                     const std::string& signature, std::optional<std::size_t> size) {
  // The signature text is base64-encoded once more inside the JSON. An empty signature leaves out
  // the field, and a missing size leaves out "size".
  std::string json = "{\"version\":\"" + version + "\",\"url\":\"" + url + "\"";
  if (!signature.empty()) json += ",\"signature\":\"" + base64(signature) + "\"";
  if (size) json += ",\"size\":" + std::to_string(*size);
  return json + "}";
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    program = tmp.path() / "bin" / "quillet";
    fs::create_directories(program.parent_path());
    write_file(program, kOld);
    fs::permissions(program, fs::perms::owner_all);
    // The endpoint is plain http on loopback, which only works because loopback_http is set below.
    config.endpoint = server.base() + "/updates/quillet/{{target}}/{{arch}}/{{current_version}}";
    config.current_version = "0.8.0";
    // The key is given as the base64 of the whole key text, the compiled-in form that the
    // signature test also reads.
    config.public_key = base64(key.public_text());
    config.loopback_http = true;
    // 1 << 20 is 1048576, the number that the 2 GB case expects to see in its error.
    config.size_cap = 1 << 20;
    config.connect_timeout_s = 5;
    // A one-second stall timeout keeps the Stall cases short; the other bounds are kept well under
    // the 30 seconds the tests allow.
    config.stall_timeout_s = 1;
    config.check_timeout_s = 10;
    config.download_timeout_s = 10;
  }

  // Offers `payload` as version `version`, signed over `signed_bytes` with `trusted`.
  void offer(const std::string& version, const std::string& payload, const std::string& signature,
             std::optional<std::size_t> size, UpdateServer::Mode mode = UpdateServer::Mode::Whole) {
    server.set(std::string(kManifestPath),
               {200, manifest(version, server.base() + "/files/new", signature, size),
                UpdateServer::Mode::Whole, ""});
    server.set("/files/new", {200, payload, mode, ""});
  }

  // A failed check and an absent offer both come back as strings, so the tests can look for words
  // in any error the same way.
  std::expected<void, std::string> check_and_install() {
    auto found = check_for_update(config);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(std::string("no update offered"));
    std::vector<std::string> events;
    auto done = update_program(config, **found, program,
                               [&](const ProgressEvent& e) { events.push_back(e.event); });
    // Progress order is checked only on success; a refused install may end before any event is
    // sent.
    if (done) {
      EXPECT_EQ(events.front(), "Started");
      EXPECT_EQ(events.back(), "Finished");
    }
    return done;
  }

  TempDir tmp;
  TestKey key;
  UpdateServer server;
  UpdaterConfig config;
  fs::path program;
};

TEST_F(UpdaterTest, AGoodSignatureInstallsAndTheRestartRunsTheNewProgram) {
  // The trusted comment holds tab-separated fields, and the updater reads the version from it.
  offer("0.9.0", kNew, key.sign(kNew, "timestamp:1\tfile:quillet\tversion:0.9.0"), kNew.size());
  ASSERT_TRUE(check_and_install()) << check_and_install().error();
  EXPECT_EQ(read_file(program), kNew);
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // Only the program is left in its folder, so any temporary download file has been removed or
  // renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()),
            1)
      << "nothing is left beside the program";

  const fs::path marker = tmp.path() / "marker";
  // restart_program replaces the process, so it runs in a child; reaching _exit(99) means it
  // returned instead.
  const pid_t child = ::fork();
  if (child == 0) {
    restart_program(program, {program.string(), "with-args", marker.string()});
    ::_exit(99);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The new script got "with-args" as $1 and the marker path as $2, so the arguments reached it in
  // order.
  EXPECT_EQ(read_file(marker), "restarted with-args\n");
}

TEST_F(UpdaterTest, RefusalsLeaveTheProgramUntouched) {
  TestKey other;
  std::string flipped = kNew;
  // Flipping the low bit of byte 12 changes the payload by one bit while the good signature still
  // covers kNew.
  flipped[12] ^= 1;
  struct Case {
    const char* name;
    std::string version, payload, signature;
    std::optional<std::size_t> size;
    UpdateServer::Mode mode;
    const char* error;
  };
  const std::string good = key.sign(kNew, "version:0.9.0");
  const Case cases[] = {
      {"wrong key", "0.9.0", kNew, other.sign(kNew, "version:0.9.0"), kNew.size(),
       UpdateServer::Mode::Whole, "signed with another key"},
      {"flipped byte", "0.9.0", flipped, good, kNew.size(), UpdateServer::Mode::Whole,
       "does not match its contents"},
      {"no signature", "0.9.0", kNew, "", kNew.size(), UpdateServer::Mode::Whole, "not signed"},
      {"old package offered as new", "0.9.0", kNew, key.sign(kNew, "version:0.7.0"), kNew.size(),
       UpdateServer::Mode::Whole, "signature is for version 0.7.0, not 0.9.0"},
      {"manifest and signature disagree", "0.9.1", kNew, good, kNew.size(),
       UpdateServer::Mode::Whole, "signature is for version 0.9.0, not 0.9.1"},
      {"unversioned signature", "0.9.0", kNew, key.sign(kNew, "timestamp:1\tfile:quillet"),
       kNew.size(), UpdateServer::Mode::Whole, "for version (none)"},
      {"legacy signature of other bytes", "0.9.0", kNew, key.sign(kOld, "version:0.9.0", false),
       kNew.size(), UpdateServer::Mode::Whole, "does not match its contents"},
      {"truncated download", "0.9.0", kNew, good, kNew.size() * 2, UpdateServer::Mode::Truncated,
       "could not be reached"},
      {"longer than the manifest says", "0.9.0", kNew, good, kNew.size() - 1,
       UpdateServer::Mode::Whole, "larger than the"},
  };
  // One fixture serves every case: offer() replaces the earlier replies, and the program must
  // still hold kOld after each one.
  for (const auto& c : cases) {
    offer(c.version, c.payload, c.signature, c.size, c.mode);
    const auto done = check_and_install();
    ASSERT_FALSE(done) << c.name;
    EXPECT_NE(done.error().find(c.error), std::string::npos) << c.name << ": " << done.error();
    EXPECT_EQ(read_file(program), kOld) << c.name;
  }
}

// Each case must fail with its own words within 30 seconds and must leave the program as it was.
TEST_F(UpdaterTest, BadAnswersEndInAnErrorWithinBoundedTime) {
  struct Case {
    const char* name;
    UpdateServer::Reply manifest_reply;
    UpdateServer::Reply file_reply;
    const char* error;
  };
  const std::string file_url = server.base() + "/files/new";
  const std::string good = key.sign(kNew, "version:0.9.0");
  // A file reply left at its default is never requested in cases that fail at the manifest.
  const Case cases[] = {
      {"not JSON", {200, "<html>", UpdateServer::Mode::Whole, ""}, {}, "not an update manifest"},
      {"nested 30,000 deep",
       {200, "{\"x\":" + std::string(30000, '[') + std::string(30000, ']') + "}",
        UpdateServer::Mode::Whole, ""},
       {},
       "nested too deeply to read"},
      {"not a version",
       {200, manifest("nine", file_url, good, kNew.size()), UpdateServer::Mode::Whole, ""},
       {},
       "no valid version"},
      {"redirect",
       {302, "", UpdateServer::Mode::Whole, "Location: http://elsewhere.example/\r\n"},
       {},
       "redirect"},
      {"slow server", {200, "", UpdateServer::Mode::Stall, ""}, {}, "could not be reached"},
      {"2 GB download",
       {200, manifest("0.9.0", file_url, good, std::nullopt), UpdateServer::Mode::Whole, ""},
       {200, "", UpdateServer::Mode::Endless, ""},
       "larger than the 1048576 bytes"},
      {"slow download",
       {200, manifest("0.9.0", file_url, good, kNew.size()), UpdateServer::Mode::Whole, ""},
       {200, "", UpdateServer::Mode::Stall, ""},
       "could not be reached"},
  };
  for (const auto& c : cases) {
    server.set(std::string(kManifestPath), c.manifest_reply);
    server.set("/files/new", c.file_reply);
    const auto started = std::chrono::steady_clock::now();
    const auto done = check_and_install();
    ASSERT_FALSE(done) << c.name;
    EXPECT_NE(done.error().find(c.error), std::string::npos) << c.name << ": " << done.error();
    // The 30-second bound is far above the one-second stall timeout, so a stalled transfer that is
    // never cut off fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.name;
    EXPECT_EQ(read_file(program), kOld) << c.name;
  }
}

TEST_F(UpdaterTest, NoOfferForTheSameOrAnOlderVersionAndNoneForAManagedCopy) {
  // Equal, older and a prerelease of the current version (0.8.0-rc.1 sorts before 0.8.0) all count
  // as no update, not as an error.
  for (const char* version : {"0.8.0", "0.7.9", "0.8.0-rc.1"}) {
    server.set(std::string(kManifestPath), {200,
                                            manifest(version, server.base() + "/files/new",
                                                     key.sign(kNew, "version:0.9.0"), kNew.size()),
                                            UpdateServer::Mode::Whole, ""});
    const auto found = check_for_update(config);
    ASSERT_TRUE(found) << version;
    EXPECT_FALSE(*found) << version;
  }
  // A 204 with no body also means that no update is offered.
  server.set(std::string(kManifestPath), {204, "", UpdateServer::Mode::Whole, ""});
  ASSERT_TRUE(check_for_update(config));
  EXPECT_FALSE(*check_for_update(config));

  // When the copy is package-managed, the check itself is refused, before any manifest is looked
  // at.
  config.package_managed = [] { return true; };
  const auto refused = check_for_update(config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Updates for this copy come from your system's package manager");
}

TEST_F(UpdaterTest, OnlySecureAddressesWithoutTheTestSwitch) {
  // Without the loopback switch, the plain-http endpoint is refused.
  config.loopback_http = false;
  const auto found = check_for_update(config);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("not a secure web address"), std::string::npos);
}

// The operations as the page reaches them through the bridge: answers come later,
// from the updater's own threads, and progress waits in the page's channel.
TEST_F(UpdaterTest, TheOperationsAnswerThroughTheBridge) {
  offer("0.9.0", kNew, key.sign(kNew, "version:0.9.0"), kNew.size());
  Updater updater(config, program, {program.string()});
  Bridge bridge;
  bridge.window_label = "main";
  // Every operation except restart is allowed, so the restart call below tests the refusal
  // message.
  bridge.allowed = [](std::string_view operation, std::string_view) {
    return operation != "plugin:process|restart";
  };
  updater.add_builtins(bridge);
  // Each call waits up to 30 seconds for the answer, which comes from the updater's own threads
  // and not from handle().
  const auto call = [&](const char* name, const char* args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    bridge.handle(
        {name, args, Resolver([promise](Answer a) { promise->set_value(std::move(a)); })});
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    return future.get();
  };
  // Installing before a check has found an update is refused, so the found offer is kept between
  // calls.
  const Answer early = call("plugin:updater|download_and_install", R"({"channel":7})");
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.body, "There is no update to install; check for one first");
  const Answer found = call("plugin:updater|check", "{}");
  ASSERT_TRUE(found.ok) << found.body;
  EXPECT_EQ(found.body, R"({"currentVersion":"0.8.0","version":"0.9.0"})");
  const Answer installed = call("plugin:updater|download_and_install", R"({"channel":7})");
  ASSERT_TRUE(installed.ok) << installed.body;
  EXPECT_EQ(read_file(program), kNew);
  // The progress events collected in channel 7 are drained by fetch: the first fetch returns
  // Started with the length, chunks and Finished, and the second returns an empty list.
  const Answer events = call("plugin:channel|fetch", R"({"channel":7})");
  ASSERT_TRUE(events.ok);
  EXPECT_TRUE(events.body.starts_with(R"([{"data":{"contentLength":)" +
                                      std::to_string(kNew.size()) + R"(},"event":"Started"},)"))
      << events.body;
  EXPECT_NE(events.body.find(R"({"data":{"chunkLength":)"), std::string::npos);
  EXPECT_TRUE(events.body.ends_with(R"({"event":"Finished"}])")) << events.body;
  EXPECT_EQ(call("plugin:channel|fetch", R"({"channel":7})").body, "[]")
      << "each event is fetched once";
  EXPECT_EQ(call("plugin:process|restart", "{}").body,
            "plugin:process|restart is not allowed for the window main");

  server.set(std::string(kManifestPath), {204, "", UpdateServer::Mode::Whole, ""});
  // With no update, check answers with the JSON null.
  EXPECT_EQ(call("plugin:updater|check", "{}").body, "null");
}

TEST_F(UpdaterTest, ClosingTheProgramEndsATransferAtOnce) {
  server.set(std::string(kManifestPath), {200, "", UpdateServer::Mode::Stall, ""});
  // The long timeouts mean only closing the updater can end the stalled check within the 60
  // seconds checked below.
  config.stall_timeout_s = 600;
  config.check_timeout_s = 600;
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  const auto started = std::chrono::steady_clock::now();
  {
    Updater updater(config, program, {program.string()});
    Bridge bridge;
    bridge.allowed = [](std::string_view, std::string_view) { return true; };
    updater.add_builtins(bridge);
    bridge.handle({"plugin:updater|check", "{}",
                   Resolver([promise](Answer a) { promise->set_value(std::move(a)); })});
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  // The answer has to be there as soon as the updater is gone, and it says the work was cancelled.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const Answer answer = answered.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.body.find("Callback aborted"), std::string::npos) << answer.body;
}

TEST(Versions, ParseAndOrder) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Three numeric parts with an optional prerelease are valid; a missing or extra part, a leading
  // zero, a non-number, an empty prerelease or a stray dash is not.
  for (const auto& c : std::initializer_list<Case>{{"0.8.0", true},
                                                   {"10.20.30", true},
                                                   {"1.0.0-rc.1", true},
                                                   {"1.0", false},
                                                   {"1.0.0.0", false},
                                                   {"01.0.0", false},
                                                   {"1.0.x", false},
                                                   {"", false},
                                                   {"1.0.0-", false},
                                                   {"-1.0.0", false},
                                                   {"1..0", false}}) {
    EXPECT_EQ(parse_version(c.text).has_value(), c.valid) << c.text;
  }
  const auto v = [](const char* t) { return *parse_version(t); };
  EXPECT_LT(compare_versions(v("0.8.0"), v("0.9.0")), 0);
  // Parts compare as numbers, so 9 comes before 10.
  EXPECT_LT(compare_versions(v("0.9.9"), v("0.10.0")), 0);
  EXPECT_LT(compare_versions(v("1.0.0-rc.1"), v("1.0.0")), 0);
  EXPECT_EQ(compare_versions(v("1.2.3"), v("1.2.3")), 0);
}

TEST(Signatures, AFileSignedByTheSigningToolVerifies) {
  // The test needs the real signing tool and skips where it is not installed.
  if (!test_support::on_path("minisign")) GTEST_SKIP() << "the signing tool is not installed";
  TempDir tmp;
  const fs::path pub = tmp.path() / "key.pub";
  const fs::path sec = tmp.path() / "key.sec";
  const fs::path file = tmp.path() / "quillet";
  write_file(file, kNew);
  // -W makes a key without a password, so nothing is prompted.
  ASSERT_EQ(
      test_support::run_program({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}),
      0);
  ASSERT_EQ(test_support::run_program({"minisign", "-S", "-s", sec.string(), "-m", file.string(),
                                       "-t", "timestamp:1\tfile:quillet\tversion:0.9.0"}),
            0);
  const auto key = read_signing_key(read_file(pub));
  ASSERT_TRUE(key) << key.error();
  // The signing tool writes its signature next to the file, with ".minisig" added to the name.
  const std::string signature = read_file(fs::path(file.string() + ".minisig"));
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(kNew.data()), kNew.size());
  const auto trusted = verify_signature(*key, signature, bytes);
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted_field(*trusted, "version"), "0.9.0");
  std::string changed = kNew + " ";
  EXPECT_FALSE(verify_signature(
      *key, signature,
      std::span(reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size())));
  // The compiled-in form (the key text's base64) reads the same key.
  const auto again = read_signing_key(base64(read_file(pub)));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->key, key->key);
}

// In the current capability set, clears the effective bits that let root ignore file permissions,
// and keeps the permitted set. All three capabilities are in the first 32-bit word, so only
// data[0] is changed.
bool drop_file_overrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const std::uint32_t overrides =
      (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  data[0].effective &= ~overrides;
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(Signatures, MalformedKeysAndSignaturesAreRefusedInWords) {
  TestKey key;
  const auto good = read_signing_key(key.public_text());
  ASSERT_TRUE(good);
  const std::string data = "data";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  // An empty text, a comment without a key line, an empty key line, text that is not base64, and a
  // key line too short for a key are all refused.
  for (const std::string_view text : {"", "untrusted comment: x\n", "untrusted comment: x\n\n",
                                      "!!!!", "untrusted comment: x\nRWQ=\n"}) {
    EXPECT_FALSE(read_signing_key(text)) << text;
  }
  const std::string whole = key.sign(data, "version:0.9.0");
  for (const std::string& text :
       {std::string(), std::string("untrusted comment: x\n\ntrusted comment: y\n\n"),
        whole.substr(0, whole.size() / 2), whole + "\n"}) {
    const auto checked = verify_signature(*good, text, bytes);
    // Only the copy with one extra newline still verifies; an empty text, empty lines and half a
    // signature are refused.
    if (text == whole + "\n") {
      EXPECT_TRUE(checked) << "a blank line at the end is no change";
    } else {
      EXPECT_FALSE(checked) << text;
    }
  }
  // An empty signature field still makes an offer; it is the install step that turns it down as
  // unsigned.
  const auto offer = read_manifest(R"({"version":"0.9.0","url":"https://u/x","signature":""})",
                                   Version{0, 8, 0, {}});
  ASSERT_TRUE(offer && *offer);
  EXPECT_TRUE((*offer)->signature.empty());
}

TEST(Install, AFolderThatCannotBeWrittenRefusesAndKeepsTheProgram) {
  TempDir tmp;
  const fs::path folder = tmp.path() / "bin";
  const fs::path program = folder / "quillet";
  fs::create_directories(folder);
  write_file(program, kOld);
  // The folder can be read and entered but not written, so no new file can be made beside the
  // program.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  // Root writes anywhere: without its file-permission overrides it is refused like
  // anyone else.
  const pid_t child = ::fork();
  // Capabilities are dropped only in a forked child, so the test process keeps its own. The exit
  // code reports the result: 3 if the drop failed, 1 if the install went through, 2 for another
  // error, 0 for the expected refusal.
  if (child == 0) {
    if (::geteuid() == 0 && !drop_file_overrides()) ::_exit(3);
    const std::string data = kNew;
    const auto done = install_program(
        program, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    if (done) ::_exit(1);
    ::_exit(done.error().starts_with("The program's folder cannot be written") ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(program), kOld);
}

}  // namespace
}  // namespace desktop
