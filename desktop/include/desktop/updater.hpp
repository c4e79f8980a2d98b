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
#include "desktop/update_manifest.hpp"

namespace desktop {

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
  std::function<bool()> package_managed;      // such a copy never updates itself
  const std::atomic<bool>* cancel = nullptr;  // set: transfers end at once
};

struct ProgressEvent {
  std::string event;         // "Started", "Progress", "Finished"
  std::uint64_t length = 0;  // the total for "Started" (0 unknown), the chunk for "Progress"
};
using Progress = std::function<void(const ProgressEvent&)>;

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(
    const UpdaterConfig& config);
std::expected<std::vector<std::uint8_t>, std::string> download_update(const UpdaterConfig& config,
                                                                      const UpdateOffer& offer,
                                                                      const Progress& progress);
// check_signed_update with the program's own key and version.
std::expected<void, std::string> verify_update(const UpdaterConfig& config,
                                               const UpdateOffer& offer,
                                               std::span<const std::uint8_t> bytes);
// Writes the new program beside the old, flushes it, and renames it over the old in
// one step: the old file is whole until the moment the new one is.
std::expected<void, std::string> install_program(const std::filesystem::path& program,
                                                 std::span<const std::uint8_t> bytes);
// Check, download, verify and install, in that order; nothing is written before the
// signature holds.
std::expected<void, std::string> update_program(const UpdaterConfig& config,
                                                const UpdateOffer& offer,
                                                const std::filesystem::path& program,
                                                const Progress& progress);
// Replaces this process with `program` run with `args`; answers only on failure.
std::string restart_program(const std::filesystem::path& program,
                            const std::vector<std::string>& args);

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
