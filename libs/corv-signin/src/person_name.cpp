/*
 * Works out the person's name for display and for documents. account_display_name reads it from
 * the settings, and login_name and os_display_name read it from the environment and the password
 * database. normalise_user_name reduces any of them to single-spaced text of at most
 * kMostCharacters characters. choose_user_name and document_user_name take the account's name
 * first and fall back to the system's.
 */
#include "corv/signin/person_name.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "control_chars.hpp"
#include "corv/text/utf8.hpp"

namespace corv::signin {
namespace {

constexpr std::size_t kMostCharacters = 255;

// Trimmed text of a JSON string that is not blank.
std::optional<std::string> trimmed_string(const Settings& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string_view value = text::trim(it->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace

// The candidates are tried in order: "accountName", then the "name" in "accountState", then the
// part of its "username" before the first "@", trimmed, so "pat @x" gives "pat".
std::optional<std::string> account_display_name(const Settings& settings) {
  if (!settings.is_object()) return std::nullopt;
  if (auto name = trimmed_string(settings, "accountName")) return name;
  const auto state = settings.find("accountState");
  if (state == settings.end() || !state->is_object()) return std::nullopt;
  if (auto name = trimmed_string(*state, "name")) return name;
  const auto username = trimmed_string(*state, "username");
  if (!username) return std::nullopt;
  const std::string_view local =
      text::trim(std::string_view(*username).substr(0, username->find('@')));
  if (local.empty()) return std::nullopt;
  return std::string(local);
}

std::optional<std::string> login_name() {
  // A variable that is unset or not valid UTF-8 is passed over for the next one.
  for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || !text::is_valid_utf8(value)) continue;
    const std::string_view name = text::trim(value);
    if (name.empty()) return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> os_display_name() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it suggests no size, in which case 16384 bytes are used instead.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry{};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_gecos == nullptr) {
    return std::nullopt;
  }
  // The GECOS text is "full name,room,phone,...": the name is its first field.
  std::string_view gecos = found->pw_gecos;
  gecos = gecos.substr(0, gecos.find(','));
  // The field is turned into valid UTF-8 before it is trimmed.
  const std::string name = text::lossy_utf8(gecos);
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// White space and control characters collapse into one space, written only between kept
// characters, so "  Ann \t\n Lee " becomes "Ann Lee". Counting stops at 255 characters; if that
// limit falls on a pending space, the loop ends there and the trim removes the space.
std::optional<std::string> normalise_user_name(std::string_view input) {
  std::string out;
  std::size_t characters = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < input.size() && characters < kMostCharacters;) {
    const text::Utf8Step point = text::utf8_step(input.substr(i));
    i += point.length;
    if (text::is_white_space(point.value) || is_control(point.value)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
      if (++characters == kMostCharacters) break;  // the cut ends on the space, which goes
    }
    text::append_utf8(out, point.value);
    ++characters;
  }
  const std::string_view trimmed = text::trim(out);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> choose_user_name(bool on, const std::optional<std::string>& account,
                                            const SystemNames& system) {
  // Off means no name at all, whatever names are available.
  if (!on) return std::nullopt;
  if (account) {
    if (auto name = normalise_user_name(*account)) return name;
  }
  if (system.display) return normalise_user_name(*system.display);
  if (system.login) return normalise_user_name(*system.login);
  return std::nullopt;
}

std::optional<std::string> document_user_name(bool on, const std::optional<std::string>& account) {
  if (!on) return std::nullopt;
  if (account) {
    if (auto name = normalise_user_name(*account)) return name;
  }
  // This is reached only when the account gives nothing usable, so the system's names are looked
  // up only then.
  return choose_user_name(true, std::nullopt, SystemNames{login_name(), os_display_name()});
}

}  // namespace corv::signin
