#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corv/signin/settings.hpp"

// The person's name as saved documents record it.
namespace corv::signin {

// The signed-in account's name from the settings: "accountName", else the "name" of
// "accountState", else the part of its "username" before any "@"; each trimmed, a
// blank one passing on to the next.
std::optional<std::string> account_display_name(const Settings& settings);

// The first of USER, LOGNAME and USERNAME that is set and valid UTF-8, trimmed; none
// when that one is blank.
std::optional<std::string> login_name();

// The full name of this login: the first comma-separated field of the passwd entry's
// GECOS text, trimmed; none when it is blank or there is no entry.
std::optional<std::string> os_display_name();

// A person name: every run of white space and control characters becomes one space,
// none at either end, at most 255 characters; none when nothing is left.
std::optional<std::string> normalise_user_name(std::string_view input);

// The names the system knows for this login.
struct SystemNames {
  std::optional<std::string> login;
  std::optional<std::string> display;
};

// The name a save records: none when switched off; else the account's name when it
// normalises to one; else the system's display name normalised (which may be none:
// the login name is then not tried); else the login name normalised.
std::optional<std::string> choose_user_name(bool on, const std::optional<std::string>& account,
                                            const SystemNames& system);

// choose_user_name with the names of this login.
std::optional<std::string> document_user_name(bool on, const std::optional<std::string>& account);

}  // namespace corv::signin
