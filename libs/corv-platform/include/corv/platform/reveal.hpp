#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Showing a file in the file manager, with the file selected.
namespace corv::platform {

// One way to ask. With `wait` the attempt counts only when the program exits with 0;
// without, as soon as it has started.
struct RevealAttempt {
  std::string program;
  std::vector<std::string> args;
  bool wait = true;
};

// "file://" and the path's bytes, all but ASCII letters, digits and "-./_~"
// written as %XX: the URL never holds a quote.
std::string file_url(const std::filesystem::path& path);

// The ways this platform is asked, in order: the session's file-manager service over
// D-Bus, then the opener for the file's folder.
std::vector<RevealAttempt> reveal_attempts(const std::filesystem::path& path);

using RevealRunner = std::function<bool(const RevealAttempt&)>;

// Runs the program with its standard streams on the null device.
bool run_reveal_attempt(const RevealAttempt& attempt);

// Checks the path and tries each attempt until one counts; else one sentence.
std::expected<void, std::string> reveal_path(const std::filesystem::path& path,
                                             const RevealRunner& runner = run_reveal_attempt);

}  // namespace corv::platform
