#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a saved document records of the program that wrote it and of who saved it.
namespace corv::signin {

struct SaveStamp {
  std::string generator;             // "Corvane Quillet 0.8.0"
  std::optional<std::string> saver;  // absent when switched off or no name is known
};

// The application a stamp is made for: its identifier names its settings folder.
struct Application {
  std::string_view identifier;
  std::string_view version;
};

// "Corvane", the short name's ASCII letters and digits (a "Corv" prefix before a
// capital dropped) and the version's ASCII letters, digits, ".", "+" and "-", joined
// by single spaces; without a name the version is left out too.
std::string generator_text(std::string_view short_name, std::string_view version);

// The stamp for a save now: the settings, the preferences and the system's names are
// read afresh on every call. Never fails.
SaveStamp save_stamp(const Application& app, std::string_view short_name);

}  // namespace corv::signin
