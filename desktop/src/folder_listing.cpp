/*
 * Lists a folder for a file dialog: the typed path has ~ expanded and must be absolute, and a
 * regular file in it lists its folder with that file as the chosen one. The folder is resolved
 * with realpath, opened as a directory and read entry by entry, keeping subfolders and matching
 * regular files, each list sorted. place_text and place_bytes turn raw name bytes into escaped
 * text and back.
 */
#include "desktop/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <glib.h>

#include "corv/posix/os_error.hpp"
#include "corv/text/percent.hpp"

namespace desktop {
namespace {

std::string os_error(std::string_view path, int code) {
  return shown_name(path) + ": " + corv::posix::os_error_text(code);
}

// Only "~" and "~/..." expand: with home "/home/u", "~/docs" becomes "/home/u/docs", while
// "~other" stays as typed and then fails the absolute-path check.
std::string expand_home(std::string_view typed, std::string_view home) {
  if (typed == "~" || typed.starts_with("~/"))
    return std::string(home) + std::string(typed.substr(1));
  return std::string(typed);
}

bool ends_with_extension(std::string_view name, std::span<const std::string> extensions) {
  if (extensions.empty()) return true;
  for (const auto& ext : extensions) {
    // A match needs a nonempty stem and a dot: for ext "db", "a.db" passes (size 4 > 3, name[1] is
    // '.') and is then compared without ASCII case, while ".db" is skipped.
    if (name.size() <= ext.size() + 1 || name[name.size() - ext.size() - 1] != '.') continue;
    if (g_ascii_strncasecmp(name.data() + name.size() - ext.size(), ext.c_str(), ext.size()) == 0)
      return true;
  }
  return false;
}

// Letter case aside first, so "b.db" sits between "A.db" and "C.db".
bool listed_before(const std::string& a, const std::string& b) {
  // Ties under folding fall back to byte order, so "A.db" lists before "a.db".
  const int folded = g_ascii_strcasecmp(a.c_str(), b.c_str());
  return folded != 0 ? folded < 0 : a < b;
}

constexpr std::string_view kStopped =
    "A newer listing took the place of this one. List the folder again to see it.";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::expected<FolderListing, std::string> list_folder(std::string_view typed,
                                                      std::span<const std::string> extensions,
                                                      std::string_view home,
                                                      const std::stop_token& stop) {
  std::string path = expand_home(typed, home);
  if (path.empty() || path.front() != '/')
    return std::unexpected(std::string("Type a full path, beginning with /."));
  // c_str would end the path at the zero byte and so name another file.
  if (path.find('\0') != std::string::npos)
    return std::unexpected(std::string("A path cannot hold a zero byte."));
  FolderListing listing;
  struct stat st{};
  // stat never opens: a FIFO or a device named here is reported, never waited on.
  if (stat(path.c_str(), &st) != 0) return std::unexpected(os_error(path, errno));
  if (S_ISREG(st.st_mode)) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    listing.chosen = path.substr(slash + 1);
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  } else if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(shown_name(path) + " is neither a folder nor a file.");
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(os_error(path, errno));
  listing.folder = resolved.get();
  // The root has no parent; "/home" gets "/" as its parent.
  if (listing.folder != "/") {
    const auto slash = listing.folder.rfind('/');
    listing.parent = slash == 0 ? std::string("/") : listing.folder.substr(0, slash);
  }
  // O_DIRECTORY refuses anything else before it is opened.
  const int fd = open(listing.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_error(listing.folder, errno));
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    const int code = errno;
    // fdopendir failed, so the descriptor is still ours to close; errno is saved first because
    // close may change it.
    close(fd);
    return std::unexpected(os_error(listing.folder, code));
  }
  while (const dirent* entry = readdir(dir.get())) {
    // Checked before each entry, so a superseded listing stops without reading the rest; the check
    // after the loop catches a stop during the last entry.
    if (stop.stop_requested()) return std::unexpected(std::string(kStopped));
    const std::string_view name = entry->d_name;
    // Skips ".", ".." and every hidden name.
    if (name.empty() || name.front() == '.') continue;
    struct stat item{};
    // Follows a symbolic link to see what it names; a broken one is left out.
    if (fstatat(dirfd(dir.get()), entry->d_name, &item, 0) != 0) continue;
    if (S_ISDIR(item.st_mode)) {
      listing.folders.emplace_back(name);
    } else if (S_ISREG(item.st_mode) && ends_with_extension(name, extensions)) {
      listing.files.emplace_back(name);
    }
  }
  if (stop.stop_requested()) return std::unexpected(std::string(kStopped));
  std::sort(listing.folders.begin(), listing.folders.end(), listed_before);
  std::sort(listing.files.begin(), listing.files.end(), listed_before);
  return listing;
}

// Escapes byte by byte, keeping only ASCII letters, digits and -._~/ as they are, so a name that
// is not valid UTF-8 still comes back unchanged through place_bytes.
std::string place_text(std::string_view bytes) {
  std::string text;
  for (const char b : bytes) {
    if (g_ascii_isalnum(b) || b == '-' || b == '.' || b == '_' || b == '~' || b == '/') {
      text += b;
    } else {
      corv::text::append_percent_escape(text, static_cast<unsigned char>(b));
    }
  }
  return text;
}

std::expected<std::string, std::string> place_bytes(std::string_view text) {
  auto bytes = corv::text::percent_decoded(text);
  // Text that does not percent-decode cannot have come from place_text.
  if (!bytes) {
    return std::unexpected(
        std::string("that path is not one the dialog gave; choose the file again"));
  }
  return std::move(*bytes);
}

}  // namespace desktop
