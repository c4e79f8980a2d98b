#include "corv/signin/recent.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <ranges>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "corv/posix/os_error.hpp"
#include "corv/posix/unique_fd.hpp"

#include "corv/posix/write_all.hpp"
#include "corv/signin/state_folder.hpp"
#include "corv/text/percent.hpp"
#include "corv/text/utf8.hpp"
#include "file_io.hpp"

namespace corv::signin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kNoStateFolder = "Corvane has no state directory for recent files";
constexpr std::string_view kRefused = "Corvane refused an invalid recent document";
constexpr std::string_view kNotPlain =
    "The recent-files list is not a plain file, so the document was not recorded.";
// No line the suite writes nests at all; deeper values would only be walked and dropped.
constexpr int kMostLineDepth = 16;

// A path that is not UTF-8 cannot be a JSON text: "path" holds it with each invalid
// run as U+FFFD, which every reader of the store can read and compare, and
// "path_bytes" holds its exact bytes for the readers that know it: the text with each
// byte that is not part of UTF-8, and each "%", written "%XX".
constexpr std::string_view kPathBytes = "path_bytes";

// Compact JSON with the four members in this order, and the path's bytes last when
// they are not UTF-8.
std::string entry_line(const RecentEntry& e) {
  nlohmann::ordered_json object;
  object["app"] = e.app;
  object["path"] = corv::text::lossy_utf8(e.path);
  object["title"] = e.title;
  object["opened"] = e.opened;
  if (!corv::text::is_valid_utf8(e.path))
    object[kPathBytes] = corv::text::percent_escaped_non_utf8(e.path);
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A line is an entry when it is one JSON object (white space around it allowed) that
// holds each member once, as a string; other members are passed over.
// One JSON object (white space around it allowed) whose members each appear once.
std::optional<Json> parse_line_object(std::string_view line) {
  bool repeated = false;
  std::set<std::string> keys;
  bool too_deep = false;
  const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event,
                                                Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 &&
        !keys.insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMostLineDepth) {
      too_deep = true;
    }
    return !too_deep;
  };
  Json json = Json::parse(line.begin(), line.end(), note_keys, /*allow_exceptions=*/false);
  if (repeated || too_deep || !json.is_object()) return std::nullopt;
  return json;
}

std::optional<RecentEntry> parse_entry(std::string_view line) {
  const auto parsed = parse_line_object(line);
  if (!parsed) return std::nullopt;
  const Json& json = *parsed;
  RecentEntry entry;
  const std::pair<const char*, std::string*> members[] = {{"app", &entry.app},
                                                          {"path", &entry.path},
                                                          {"title", &entry.title},
                                                          {"opened", &entry.opened}};
  for (const auto& [key, field] : members) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  // Bytes that do not read as the path text belong to some other path: passed over.
  if (const auto it = json.find(kPathBytes); it != json.end() && it->is_string()) {
    auto bytes = corv::text::percent_decoded(it->get<std::string>());
    if (bytes && corv::text::lossy_utf8(*bytes) == entry.path) entry.path = std::move(*bytes);
  }
  return entry;
}

struct StoreLines {
  std::vector<std::string> lines;
  bool too_large = false;
};

// The file's lines: split at line feeds, a carriage return before one dropped; a
// missing or unreadable file, one past kMostStoreBytes, or one that is not UTF-8, has
// none.
StoreLines read_lines(const fs::path& file) {
  const auto text = read_regular_file(file, kMostStoreBytes);
  if (!text) return {{}, text.error() == ReadRefusal::TooLarge};
  if (!corv::text::is_valid_utf8(*text)) return {};
  StoreLines out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::expected<void, std::string> append_line(const fs::path& file, std::string_view line) {
  // A link would send the line into another file, and a pipe would wait for a reader.
  corv::posix::UniqueFd fd(::open(
      file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (fd.get() < 0) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
      return std::unexpected(std::string(kNotPlain));
    return std::unexpected(posix::os_error_text(errno));
  }
  struct stat facts{};
  if (::fstat(fd.get(), &facts) != 0) return std::unexpected(posix::os_error_text(errno));
  if (!S_ISREG(facts.st_mode)) return std::unexpected(std::string(kNotPlain));
  if (const int error = corv::posix::write_all(fd.get(), line).error)
    return std::unexpected(posix::os_error_text(error));
  if (const int error = fd.close()) return std::unexpected(posix::os_error_text(error));
  return {};
}

// Keeps the newest line of each of the last kKeptAfterCompaction paths, in file order.
std::expected<void, std::string> compact(const fs::path& file,
                                         const std::vector<std::string>& lines) {
  std::vector<RecentEntry> kept;
  std::unordered_set<std::string> paths;
  for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < kKeptAfterCompaction; ++it) {
    auto entry = parse_entry(*it);
    if (!entry || !paths.insert(entry->path).second) continue;
    kept.push_back(std::move(*entry));
  }
  std::string text;
  for (const auto& kept_entry : std::views::reverse(kept)) text += entry_line(kept_entry);

  // The rename replaces the old file in one step: deleting it first would lose the
  // store to a crash between the two.
  const fs::path part(file.native() + "." + std::to_string(::getpid()) + ".part");
  return replace_file(file, Replacement{part, 0644, false}, text);
}

int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

struct ForgetEntry {
  std::string path;
  __int128 forget = 0;
};

std::optional<ForgetEntry> parse_forget(std::string_view line) {
  const auto parsed = parse_line_object(line);
  if (!parsed) return std::nullopt;
  const Json& json = *parsed;
  const auto path = json.find("path");
  const auto forget = json.find("forget");
  if (path == json.end() || forget == json.end() || !path->is_string() || !forget->is_string()) {
    return std::nullopt;
  }
  const auto instant = rfc3339_instant(forget->get<std::string>());
  if (!instant) return std::nullopt;
  return ForgetEntry{path->get<std::string>(), *instant};
}

}  // namespace

std::optional<__int128> rfc3339_instant(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  const int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int month_days = kDays[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
  if (day > month_days) return std::nullopt;
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t start = at;
    std::int64_t scale = 100000000;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      nanos += (t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  if (at >= t.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    const int oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
    if (oh < 0 || om < 0 || at + 3 >= t.size() || t[at + 3] != ':' || oh > 23 || om > 59)
      return std::nullopt;
    offset = (std::int64_t{oh} * 3600 + std::int64_t{om} * 60) * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  const std::int64_t seconds =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second - offset;
  return static_cast<__int128>(seconds) * 1000000000 + nanos;
}

std::vector<RecentEntry> read_recent() {
  struct Kept {
    RecentEntry entry;
    __int128 opened;
    std::size_t line;
  };
  std::vector<Kept> kept;
  std::unordered_map<std::string, std::size_t> by_path;
  std::size_t line_number = 0;
  for (const AppKey& key : kAppKeys) {
    const auto file = recent_file(key.key);
    if (!file) return {};
    for (const std::string& line : read_lines(*file).lines) {
      const std::size_t number = line_number++;
      auto entry = parse_entry(line);
      if (!entry || entry->app != key.key) continue;
      const auto opened = rfc3339_instant(entry->opened);
      if (!opened) continue;
      const auto [it, added] = by_path.try_emplace(entry->path, kept.size());
      if (added) {
        kept.push_back({std::move(*entry), *opened, number});
      } else if (*opened >= kept[it->second].opened) {
        kept[it->second] = {std::move(*entry), *opened, number};
      }
    }
  }
  std::unordered_map<std::string, __int128> forgotten;
  if (const auto folder = state_folder()) {
    for (const std::string& line : read_lines(*folder / "recent" / "tambry.jsonl").lines) {
      auto forget = parse_forget(line);
      if (!forget) continue;
      auto [it, added] = forgotten.try_emplace(forget->path, forget->forget);
      if (!added && forget->forget > it->second) it->second = forget->forget;
    }
  }
  std::erase_if(kept, [&](const Kept& k) {
    // The launcher names a path by the text every reader has.
    const auto it = forgotten.find(corv::text::lossy_utf8(k.entry.path));
    return it != forgotten.end() && it->second >= k.opened;
  });
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.opened != b.opened ? a.opened > b.opened : a.line > b.line;
  });
  std::vector<RecentEntry> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.entry));
  return out;
}

std::optional<std::filesystem::path> recent_file(std::string_view app) {
  auto folder = state_folder();
  if (!folder) return std::nullopt;
  return *folder / "recent" / (std::string(app) + ".jsonl");
}

std::expected<void, std::string> record_recent(std::string_view app, const fs::path& path,
                                               std::string_view title) {
  const auto file = recent_file(app);
  if (!file) return std::unexpected(std::string(kNoStateFolder));
  const std::string opened = utc_now();

  const auto key = std::find_if(std::begin(kAppKeys), std::end(kAppKeys),
                                [&](const AppKey& k) { return k.key == app; });
  if (key == std::end(kAppKeys)) return std::unexpected(std::string(kRefused));
  struct stat st{};
  const bool exists = ::stat(path.c_str(), &st) == 0;  // links are followed
  if (!exists || !(key->records_folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
    return std::unexpected(std::string(kRefused));
  }

  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) canonical = path;
  const RecentEntry entry{std::string(app), canonical.native(),
                          std::string(corv::text::trim(title)), opened};

  const fs::path folder = file->parent_path();
  if (folder.empty()) return std::unexpected(std::string("the recent-file path has no parent"));
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(posix::os_error_text(ec.value()));
  const std::string line = entry_line(entry);
  if (auto appended = append_line(*file, line); !appended) return appended;

  const auto read = read_lines(*file);
  // Grown past anything it is read at: only the entry just recorded is known good.
  if (read.too_large) return compact(*file, {line.substr(0, line.size() - 1)});
  if (read.lines.size() > kMostLines) return compact(*file, read.lines);
  return {};
}

}  // namespace corv::signin
