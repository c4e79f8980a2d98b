/*
 * Builds the list of recently opened databases from the shared recent-files record and opens one
 * of them by its key. recent_listing keeps this application's entries that still name a regular
 * file, skips a second spelling of a path already kept, and stops at kMostListed. Each kept entry
 * gets a key hashed from its path, a shown name and a folder text from recent_place.
 * recent_databases sends that list out. open_recent_database rebuilds the list, finds the asked
 * key in it and files a fresh id against the path in the host's path map; a key it cannot find is
 * answered by refused_key_text.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands.hpp"
#include "corv/signin/recent.hpp"
#include "corv/text/shown.hpp"
#include "quillet/ids.hpp"
#include "quillet/paths.hpp"

namespace quillet::commands {
namespace {

namespace fs = std::filesystem;

// Listing stops once this many distinct files are kept, and later entries in the recent record are
// not looked at.
constexpr std::size_t kMostListed = 12;

// Callers pass b from 13 to 32 only, so neither shift is ever by 0 or by 64.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipHash round over the four state words. siphash13 runs it once per 8-byte block, once for
// the last word and three times to finish.
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// SipHash-1-3 with a zero key: stable for a path within a run and across runs.
std::uint64_t siphash13(std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
  // This is the number of bytes in full 8-byte blocks. For 19 bytes it is 16, and bytes 16 to 18
  // go into the last word.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // The block is read little-endian: byte i+7 ends up in the top eight bits of m.
    for (int k = 7; k >= 0; --k)
      m = (m << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The last word carries the length modulo 256 in its top byte, with the left-over bytes packed
  // below it from the lowest byte up.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - whole));
  }
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  // This marks the start of finalization, before the three closing rounds that make this the 1-3
  // variant.
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// One listed file: the path it opens, and the entry that is sent out for it.
struct ListedFile {
  fs::path path;
  wire::RecentDatabase shown;
};

// The path's names without empty or "." components: two spellings of one path
// compare equal, letter case still counts.
std::vector<std::string_view> components(std::string_view text, bool& rooted) {
  rooted = text.starts_with('/');
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto slash = text.find('/');
    const std::string_view part = text.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return parts;
}

// For example, "/a//b/" and "/a/./b" match, but "a/b" and "/a/b" do not, because only one of them
// is rooted. ".." is kept as a name, so "/a/../b" does not match "/b".
bool same_path(std::string_view a, std::string_view b) {
  bool rooted_a = false, rooted_b = false;
  const auto x = components(a, rooted_a);
  const auto y = components(b, rooted_b);
  return rooted_a == rooted_b && x == y;
}

// stat follows symbolic links, so a link to a regular file counts. A folder, a missing path or an
// unreadable one does not.
bool names_regular_file(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<ListedFile> recent_listing() {
  std::vector<ListedFile> listed;
  for (const auto& entry : corv::signin::read_recent()) {
    if (entry.app != "quillet") continue;
    const fs::path path(entry.path);
    if (!names_regular_file(path)) continue;
    // Each path is compared against the files already kept, so the first spelling of a path in the
    // recent record wins, and its key is the one that gets listed.
    const bool seen = std::any_of(listed.begin(), listed.end(), [&](const ListedFile& item) {
      return same_path(item.path.native(), path.native());
    });
    if (seen) continue;
    listed.push_back(
        {path, {recent_key(path), display_name(path), entry.opened, recent_place(path)}});
    if (listed.size() == kMostListed) break;
  }
  return listed;
}

// Nothing of that name is there any more (a folder that cannot be read is not gone).
bool is_gone(const fs::path& path) {
  struct stat st{};
  // Any other stat failure, such as EACCES on a folder along the way, leaves the entry counted as
  // not gone.
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A key the listing no longer holds, refused. An entry of this application whose file
// is gone is named, with the folder it was in, so that the person knows which one;
// any other key is refused as the list's own.
std::string refused_key_text(std::string_view key) {
  // This walks every entry of this application, not just the listed twelve, so a key whose file
  // has since vanished is still recognised.
  for (const auto& entry : corv::signin::read_recent()) {
    if (entry.app != "quillet") continue;
    const fs::path path(entry.path);
    if (recent_key(path) != key || !is_gone(path)) continue;
    const std::string place = recent_place(path);
    return display_name(path) + " is no longer in " + (place.empty() ? "its folder" : place);
  }
  return std::string(key) + " is not in the recent list";
}

}  // namespace

// The key is "r" followed by the 16 lowercase hex digits of the path's hash, most significant
// digit first, so a hash of 0x1f gives "r000000000000001f". The same path bytes always give the
// same key.
std::string recent_key(const fs::path& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t hash = siphash13(path.native());
  std::string key(17, '0');
  key[0] = 'r';
  for (int i = 16; i >= 1; --i, hash >>= 4) key[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
  return key;
}

std::string recent_place(const fs::path& path) {
  // A path such as "/" or an empty path has no folder to show, so it gives an empty text.
  if (!path.has_filename() && !path.has_relative_path()) return "";
  const std::string place = path.parent_path().native();
  const char* home = std::getenv("HOME");
  // Without a usable HOME, the folder is shown as it is.
  if (home == nullptr || *home == '\0') return corv::text::shown_name(place);
  std::string_view prefix(home);
  while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
  // Only a whole folder name is the home folder: "/home/ann2" is not "~2" for "/home/ann".
  if (prefix == "/" || !place.starts_with(prefix) ||
      (place.size() > prefix.size() && place[prefix.size()] != '/')) {
    return corv::text::shown_name(place);
  }
  // For example, HOME "/home/ann/" trims to "/home/ann", and "/home/ann/maps/a.gpkg" gives "~"
  // followed by the shown text of "/maps".
  return "~" + corv::text::shown_name(std::string_view(place).substr(prefix.size()));
}

Outcome<std::vector<wire::RecentDatabase>> recent_databases(Host&, const Frame&) {
  std::vector<wire::RecentDatabase> out;
  for (auto& item : recent_listing()) out.push_back(std::move(item.shown));
  return out;
}

Outcome<wire::ChosenFile> open_recent_database(Host& host, const Frame& frame) {
  auto args = frame.args(arg::text("key"));
  if (!args) return std::unexpected(args.error());
  const auto& [key] = *args;
  auto listed = recent_listing();
  const auto found = std::find_if(listed.begin(), listed.end(),
                                  [&](const ListedFile& item) { return item.shown.key == key; });
  if (found == listed.end()) return std::unexpected(refused_key_text(key));
  // A new id is made on each open, so opening the same recent file twice files two ids for one
  // path.
  wire::ChosenFile chosen{new_id(), found->shown.name};
  auto paths = host.maps.paths.lock();
  if (paths.poisoned()) return std::unexpected(std::string(kPathsUnknown));
  paths.insert(chosen.id, found->path);
  return chosen;
}

}  // namespace quillet::commands
