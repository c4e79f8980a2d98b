#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/bridge.hpp"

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

struct UpdaterConfig {
  std::string endpoint;  // {{target}}, {{arch}} and {{current_version}} are filled in
  std::string current_version;
  std::string public_key;  // the signing tool's public key text, or its base64
  std::string target = "linux";
  std::string arch = "x86_64";
  std::uint64_t size_cap = 512ull << 20;  // no update is larger, whatever its manifest says
  long connect_timeout_s = 15;
  long stall_timeout_s = 30;  // a transfer slower than a byte a second for this long ends
  long check_timeout_s = 60;
  long download_timeout_s = 1800;
  // Tests only: plain http to 127.0.0.1. Nothing in the program sets it.
  bool loopback_http = false;
  std::function<bool()> package_managed;  // such a copy never updates itself
  const std::atomic<bool>* cancel = nullptr;  // set: transfers end at once
};

// What the update server offers: the version, where its program file is, and the
// signature file's text (the manifest carries it as base64).
struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;
};

// The manifest's JSON; an offer only for a newer version than `current`.
std::expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view json, const Version& current);

struct ProgressEvent {
  std::string event;  // "Started", "Progress", "Finished"
  std::uint64_t length = 0;  // the total for "Started" (0 unknown), the chunk for "Progress"
};
using Progress = std::function<void(const ProgressEvent&)>;

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterConfig& config);
std::expected<std::vector<std::uint8_t>, std::string> download_update(const UpdaterConfig& config,
                                                                     const UpdateOffer& offer,
                                                                     const Progress& progress);
// The signature must verify against the key and its trusted comment must name the
// offered version, so that an old signed file can never be offered as new.
std::expected<void, std::string> verify_update(const UpdaterConfig& config, const UpdateOffer& offer,
                                               std::span<const std::uint8_t> bytes);
// Writes the new program beside the old, flushes it, and renames it over the old in
// one step: the old file is whole until the moment the new one is.
std::expected<void, std::string> install_program(const std::filesystem::path& program,
                                                 std::span<const std::uint8_t> bytes);
// Check, download, verify and install, in that order; nothing is written before the
// signature holds.
std::expected<void, std::string> update_program(const UpdaterConfig& config, const UpdateOffer& offer,
                                                const std::filesystem::path& program, const Progress& progress);
// Replaces this process with `program` run with `args`; answers only on failure.
std::string restart_program(const std::filesystem::path& program, const std::vector<std::string>& args);

// The updater and process operations the page may call. Network work runs on
// threads of its own so the window keeps drawing; progress is fetched by the page.
class Updater {
 public:
  Updater(UpdaterConfig config, std::filesystem::path program, std::vector<std::string> args);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  void add_builtins(Bridge& bridge);

 private:
  void start(std::move_only_function<void()> work);
  void push(std::int64_t channel, const ProgressEvent& event);

  UpdaterConfig config_;
  std::filesystem::path program_;
  std::vector<std::string> args_;
  std::mutex mutex_;
  std::optional<UpdateOffer> offer_;
  std::map<std::int64_t, std::vector<std::string>> channels_;
  std::atomic<bool> stopping_{false};
  std::vector<std::jthread> workers_;
};

// This program's own file and the arguments it was started with.
std::filesystem::path running_program();
std::vector<std::string> running_arguments();

}  // namespace desktop
