/*
 * Shows a file in the desktop's file manager by running outside programs in turn. reveal_attempts
 * builds the two command lines. The first is a gdbus call to FileManager1.ShowItems carrying a
 * percent-escaped file URL; the second is xdg-open on the file's folder. reveal_path checks the
 * path, then hands each attempt to a runner until one reports success. run_reveal_attempt is the
 * default runner: it spawns the program with its standard streams on /dev/null and, when asked,
 * waits for its exit status.
 */
#include "corv/platform/reveal.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace corv::platform {
namespace {

// Every byte outside this set is escaped, including space, quote and any byte of 0x80 or above.
bool kept_in_url(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '_' || c == '~';
}

// Frees the spawn attributes whatever path the spawn takes.
struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

}  // namespace

std::string file_url(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : path.native()) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept_in_url(c)) {
      url += ch;
    } else {
      url += '%';
      // High half then low half: a space (0x20) becomes %20, and the byte 0xC3 becomes %C3.
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::vector<RevealAttempt> reveal_attempts(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  // A name with no folder part gets "/" as its folder.
  if (folder.empty()) folder = "/";
  // The URL sits inside a GVariant string-array literal; file_url escapes every quote, so the
  // quotes around it cannot be closed early. The last, empty argument fills ShowItems' startup
  // parameter.
  return {
      {"gdbus",
       {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
        "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
        "['" + file_url(path) + "']", ""},
       true},
      // The folder goes to the opener as bytes: it is a path, not a display text.
      {"xdg-open", {folder.native()}, true},
  };
}

bool run_reveal_attempt(const RevealAttempt& attempt) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(attempt.program.c_str()));
  for (const auto& a : attempt.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  SpawnActions spawn;
  // The child opens /dev/null for reading on 0 and for writing on 1 and 2, so nothing it prints
  // reaches this process's streams.
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&spawn.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                     0);
  }
  pid_t pid = 0;
  // posix_spawnp looks the program up on PATH and passes on this process's environment; a non-zero
  // return counts as a failed attempt.
  if (posix_spawnp(&pid, attempt.program.c_str(), &spawn.actions, nullptr, argv.data(), environ) !=
      0) {
    return false;
  }
  if (!attempt.wait) {
    // Reaped by nobody waiting here; the started program lives on by itself.
    return true;
  }
  int status = 0;
  // A wait cut short by a signal is retried; any other error counts as failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // Only a normal exit with 0 counts; death by a signal, or an exit code such as 3, does not.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::expected<void, std::string> reveal_path(const std::filesystem::path& path,
                                             const RevealRunner& runner) {
  // A relative path is refused before any file-system check, so the runner is never called.
  if (!path.is_absolute()) return std::unexpected(std::string("The file's location is not known."));
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(std::string("The file is no longer there."));
  // This keeps the last program tried for the message: when both attempts fail, that is xdg-open.
  std::string last;
  for (const auto& attempt : reveal_attempts(path)) {
    if (runner(attempt)) return {};
    last = attempt.program;
  }
  return std::unexpected("The folder could not be opened (" + last + " did not run).");
}

}  // namespace corv::platform
