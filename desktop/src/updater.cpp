#include "desktop/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "corv/posix/os_error.hpp"
#include "corv/posix/write_all.hpp"

namespace desktop {
namespace {

using Json = nlohmann::json;

// The manifest answer is capped at 64 KiB; a larger body fails as too large.
constexpr std::size_t kManifestCap = std::size_t{64} * 1024;
constexpr std::string_view kManaged =
    "Updates for this copy come from your system's package manager";

// Searching resumes after the inserted text, so a replacement that itself contains the placeholder
// is not expanded again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Lets a unique_ptr release the easy handle with curl_easy_cleanup on every return path of fetch.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Receives one transfer's body. over records that the limit stopped the transfer, so fetch can
// report the size rather than a failed write.
struct Sink {
  std::vector<std::uint8_t> bytes;
  std::uint64_t limit = 0;
  bool over = false;
  const Progress* progress = nullptr;
};

// curl write callback. It appends each chunk while the total stays within limit, e.g. limit 100
// with 90 held and a 20-byte chunk gives 110 and stops. Returning less than the chunk length makes
// curl abort the transfer.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t length = size * count;
  if (sink->bytes.size() + length > sink->limit) {
    sink->over = true;
    return 0;  // ends the transfer before the disk or memory fills
  }
  sink->bytes.insert(sink->bytes.end(), data, data + length);
  // Each accepted chunk is reported as a Progress event carrying its length.
  if (sink->progress && *sink->progress) (*sink->progress)({"Progress", length});
  return length;
}

// Progress callback: a nonzero return makes curl abort, so a set cancel flag ends the transfer.
// With no flag the transfer runs on.
int cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

struct Fetched {
  long status = 0;
  std::vector<std::uint8_t> body;
  std::uint64_t declared = 0;  // Content-Length, 0 when absent
};

// One GET: https only (plain http to 127.0.0.1 in tests), no redirects, bounded in
// size and time.
std::expected<Fetched, std::string> fetch(const UpdaterConfig& config, const std::string& url,
                                          std::uint64_t limit, long timeout_s,
                                          const Progress* progress) {
  if (config.loopback_http) {
    if (!url.starts_with("http://127.0.0.1:") && !url.starts_with("https://")) {
      return std::unexpected("The update address is not allowed: " + url);
    }
  } else if (!url.starts_with("https://")) {
    return std::unexpected("The update address is not a secure web address: " + url);
  }
  // The handle is owned by CurlHandle from here on, so every early return below releases it.
  CurlHandle curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("The network library could not start"));
  Sink sink{{}, limit, false, progress};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The protocol list is set on the handle as well, so curl itself refuses any other scheme.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, config.loopback_http ? "http,https" : "https");
  // Redirects are not followed, so a 3xx arrives as a status and is refused below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which is required when transfers run outside
  // the main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, config.connect_timeout_s);
  // If the rate stays below 1 byte per second for stall_timeout_s seconds, the transfer is
  // dropped.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, config.stall_timeout_s);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_s);
  // Lets curl refuse early when the server's declared length is already over limit.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Quillet updater");
  // curl does not call progress callbacks by default; without this the cancel check never runs.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancelled);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, config.cancel);
  const CURLcode code = curl_easy_perform(c);
  // This is checked before the curl code, since both ways of hitting the limit end the transfer
  // with a failure code.
  if (sink.over || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected("The update is larger than the " + std::to_string(limit) +
                           " bytes allowed");
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    return std::unexpected("The update server could not be reached: " +
                           std::string(error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  // Reached only after a completed transfer; any other status is left for the caller to judge.
  if (status >= 300 && status < 400) {
    return std::unexpected(
        std::string("The update server answered with a redirect, which is refused"));
  }
  // curl reports -1 for an unknown length, which is stored as 0.
  curl_off_t declared = 0;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  return Fetched{status, std::move(sink.bytes),
                 declared > 0 ? static_cast<std::uint64_t>(declared) : 0};
}

// Fills {{target}}, {{arch}} and {{current_version}} in the configured endpoint, e.g.
// ".../{{target}}/{{arch}}" with linux and x86_64 gives ".../linux/x86_64".
std::string endpoint_for(const UpdaterConfig& config) {
  std::string url = config.endpoint;
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  replace_all(url, "{{current_version}}", config.current_version);
  return url;
}

// An unset package_managed callback counts as not managed.
bool managed(const UpdaterConfig& config) {
  return config.package_managed && config.package_managed();
}

}  // namespace

// An empty optional means there is nothing to install. That covers both a 204 answer and a
// manifest whose version is not newer.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(
    const UpdaterConfig& config) {
  if (managed(config)) return std::unexpected(std::string(kManaged));
  const auto current = parse_version(config.current_version);
  if (!current) return std::unexpected(std::string("This program's version cannot be read"));
  // No progress is reported for the small manifest request.
  auto answer = fetch(config, endpoint_for(config), kManifestCap, config.check_timeout_s, nullptr);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 204) return std::optional<UpdateOffer>();
  if (answer->status != 200) {
    return std::unexpected("The update server answered with status " +
                           std::to_string(answer->status));
  }
  return read_manifest(
      std::string_view(reinterpret_cast<const char*>(answer->body.data()), answer->body.size()),
      *current);
}

std::expected<std::vector<std::uint8_t>, std::string> download_update(const UpdaterConfig& config,
                                                                      const UpdateOffer& offer,
                                                                      const Progress& progress) {
  // The download may not exceed the size the manifest promised, nor size_cap. For example, an
  // offer of 10 MB under a 200 MB cap limits the body to 10 MB, so a longer body fails as too
  // large and a shorter one fails the length check below.
  const std::uint64_t limit = offer.size ? std::min(*offer.size, config.size_cap) : config.size_cap;
  // Started carries the expected length, or 0 when the manifest gave none.
  if (progress) progress({"Started", offer.size.value_or(0)});
  auto answer = fetch(config, offer.url, limit, config.download_timeout_s, &progress);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) {
    return std::unexpected("The update server answered with status " +
                           std::to_string(answer->status));
  }
  if (offer.size && answer->body.size() != *offer.size) {
    return std::unexpected("The download ended after " + std::to_string(answer->body.size()) +
                           " of " + std::to_string(*offer.size) + " bytes");
  }
  if (progress) progress({"Finished", 0});
  return std::move(answer->body);
}

std::expected<void, std::string> verify_update(const UpdaterConfig& config,
                                               const UpdateOffer& offer,
                                               std::span<const std::uint8_t> bytes) {
  // The running version is parsed again here, so verification does not depend on any state kept
  // from the check.
  const auto current = parse_version(config.current_version);
  if (!current) return std::unexpected(std::string("This program's version cannot be read"));
  return check_signed_update(config.public_key, *current, offer, bytes);
}

// Replaces the program file with the new bytes. They go to a hidden temporary file beside it, take
// the old file's permission bits and are flushed to disk. The temporary is then renamed over the
// program, so the path names either the old or the new program, never a partial one.
std::expected<void, std::string> install_program(const std::filesystem::path& program,
                                                 std::span<const std::uint8_t> bytes) {
  struct stat old{};
  if (::stat(program.c_str(), &old) != 0)
    return std::unexpected("The program file cannot be read: " + corv::posix::os_error_text(errno));
  // For example, dir/app gives dir/.app.update-XXXXXX. Keeping the file in the same folder keeps
  // the final rename within one filesystem, and mkstemp fills in the X's in place.
  std::string temp =
      (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return std::unexpected("The program's folder cannot be written: " +
                           corv::posix::os_error_text(errno));
  // Closes the descriptor and deletes the temporary on every early return. done is set only after
  // the rename, once the path names the installed program.
  struct Cleanup {
    int fd;
    std::string path;
    bool done = false;
    ~Cleanup() {
      if (fd >= 0) ::close(fd);
      if (!done) ::unlink(path.c_str());
    }
  } cleanup{fd, temp};
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const int error = corv::posix::write_all(fd, text).error) {
    return std::unexpected("The new program could not be written: " +
                           corv::posix::os_error_text(error));
  }
  // 07777 copies the permission, setuid, setgid and sticky bits but not the file type. fsync puts
  // the contents on disk before the rename makes them the program.
  if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fsync(fd) != 0) {
    return std::unexpected("The new program could not be written: " +
                           corv::posix::os_error_text(errno));
  }
  ::close(cleanup.fd);
  // Marked as closed so the destructor does not close the descriptor a second time.
  cleanup.fd = -1;
  // If the rename fails, the old program stays in place and the temporary is removed.
  if (::rename(temp.c_str(), program.c_str()) != 0) {
    return std::unexpected("The new program could not take the old one's place: " +
                           corv::posix::os_error_text(errno));
  }
  cleanup.done = true;
  // The rename is only durable once the folder itself is flushed.
  const int dir = ::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened leaves the rename done but not flushed, and the install still
  // reports success.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Download, verification and install run strictly in order. A failure before the rename returns
// its message and leaves the old program file in place.
std::expected<void, std::string> update_program(const UpdaterConfig& config,
                                                const UpdateOffer& offer,
                                                const std::filesystem::path& program,
                                                const Progress& progress) {
  if (managed(config)) return std::unexpected(std::string(kManaged));
  auto bytes = download_update(config, offer, progress);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto verified = verify_update(config, offer, *bytes); !verified)
    return std::unexpected(verified.error());
  return install_program(program, *bytes);
}

// execv replaces the running process, so this returns only when it fails. args[0] is passed as the
// program's own name.
std::string restart_program(const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers borrow the storage of args, which outlives the call; the trailing null ends argv.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return "The program could not be restarted: " + corv::posix::os_error_text(errno);
}

std::filesystem::path running_program() {
  std::error_code error;
  // Reads the link to the running executable; an empty path means it could not be read.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

// /proc/self/cmdline holds the arguments separated and ended by NUL bytes, e.g. "app\0-v\0" gives
// {"app", "-v"}. A final piece without a NUL is still kept.
std::vector<std::string> running_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < all.size()) {
    const auto end = all.find('\0', at);
    args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return args;
}

Updater::Updater(UpdaterConfig config, std::filesystem::path program, std::vector<std::string> args)
    : config_(std::move(config)), program_(std::move(program)), args_(std::move(args)) {
  // curl's global state is set up before any handle is made.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Every fetch made with config_ checks stopping_ in its progress callback, so setting the flag
  // cancels transfers.
  config_.cancel = &stopping_;
}

// A transfer still running when the program closes ends now, not when it would.
Updater::~Updater() {
  // The flag is set before workers_ is cleared, so a running transfer aborts on its next progress
  // callback instead of running on to its timeout.
  stopping_ = true;
  workers_.clear();
}

// workers_ is shared with the destructor, so it is changed only under mutex_.
void Updater::start(std::move_only_function<void()> work) {
  std::lock_guard lock(mutex_);
  workers_.emplace_back(std::move(work));
}

// Queues one event as JSON for the page, e.g. {"event":"Progress","data":{"chunkLength":512}}.
// Started carries contentLength, and Finished has no data.
void Updater::push(std::int64_t channel, const ProgressEvent& event) {
  Json message{{"event", event.event}};
  if (event.event == "Started") message["data"] = {{"contentLength", event.length}};
  if (event.event == "Progress") message["data"] = {{"chunkLength", event.length}};
  std::lock_guard lock(mutex_);
  channels_[channel].push_back(message.dump());
}

void Updater::add_builtins(Bridge& bridge) {
  // Runs the check as work passed to start and stores the result as offer_. A later check that
  // finds nothing therefore clears an earlier offer, while a failed check leaves offer_ as it was.
  bridge.async_builtins["plugin:updater|check"] = [this](std::string_view, Resolver resolver) {
    start([this, resolver = std::move(resolver)]() mutable {
      auto found = check_for_update(config_);
      if (!found) return resolver.reject(found.error());
      std::lock_guard lock(mutex_);
      offer_ = *found;
      // The answer is null when there is no newer version; otherwise it gives the offered and
      // running versions.
      if (!*found) return resolver.resolve("null");
      resolver.resolve(
          Json{{"version", (*found)->version}, {"currentVersion", config_.current_version}}.dump());
    });
  };
  bridge.async_builtins["plugin:updater|download_and_install"] = [this](std::string_view args,
                                                                        Resolver resolver) {
    // A missing or non-integer channel means channel 0.
    const auto json = builtin_arguments(args);
    const std::int64_t channel =
        json.is_object() && json.contains("channel") && json["channel"].is_number_integer()
            ? json["channel"].get<std::int64_t>()
            : 0;
    std::optional<UpdateOffer> offer;
    {
      // The offer is copied under the lock, so the work keeps its own copy even if a later check
      // replaces offer_.
      std::lock_guard lock(mutex_);
      offer = offer_;
    }
    if (!offer)
      return resolver.reject(std::string("There is no update to install; check for one first"));
    start([this, channel, offer = std::move(*offer), resolver = std::move(resolver)]() mutable {
      // Download progress is queued on the caller's channel for plugin:channel|fetch to collect.
      auto done = update_program(config_, offer, program_,
                                 [&](const ProgressEvent& e) { push(channel, e); });
      if (!done) return resolver.reject(done.error());
      resolver.resolve("null");
    });
  };
  // Drains and returns every event queued on one channel. The queue is swapped for an empty one
  // under the same lock, so each event is delivered once.
  bridge.internal.insert("plugin:channel|fetch");
  bridge.builtins["plugin:channel|fetch"] =
      [this](std::string_view args) -> std::expected<std::string, std::string> {
    const auto json = builtin_arguments(args);
    if (!json.is_object() || !json.contains("channel") || !json["channel"].is_number_integer()) {
      return std::unexpected(std::string("a channel needs its number"));
    }
    std::lock_guard lock(mutex_);
    auto events = std::exchange(channels_[json["channel"].get<std::int64_t>()], {});
    std::string out = "[";
    // The stored events are already JSON, so they are joined as they are, e.g. two events give
    // "[e1,e2]".
    for (std::size_t i = 0; i < events.size(); ++i) out += (i ? "," : "") + events[i];
    return out + "]";
  };
  bridge.builtins["plugin:process|restart"] =
      [this](std::string_view) -> std::expected<std::string, std::string> {
    // A successful restart never returns, so only a failure reaches the page.
    return std::unexpected(restart_program(program_, args_));
  };
}

}  // namespace desktop
