/*
 * Builds the stamp a saved document carries. It pairs a generator text, made from the program's
 * short name and version, with the user name that document_user_name picks from the name kept for
 * documents and the account name read from the app's settings.
 */
#include "corv/signin/save_stamp.hpp"

#include "corv/signin/person_name.hpp"
#include "corv/signin/preferences.hpp"
#include "corv/signin/settings.hpp"
#include "corv/text/utf8.hpp"

namespace corv::signin {
namespace {

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Example: short name "CorvWriter" and version " 1.2 beta" give "Corvane Writer 1.2beta". The
// "Corv" prefix is dropped only when a capital follows it, and characters outside the kept sets
// vanish rather than being replaced.
std::string generator_text(std::string_view short_name, std::string_view version) {
  std::string_view name = text::trim(short_name);
  if (name.size() > 4 && name.starts_with("Corv") && name[4] >= 'A' && name[4] <= 'Z') {
    name.remove_prefix(4);
  }
  std::string clean_name;
  for (char c : name) {
    if (ascii_alnum(c)) clean_name += c;
  }
  std::string clean_version;
  for (char c : text::trim(version)) {
    if (ascii_alnum(c) || c == '.' || c == '+' || c == '-') clean_version += c;
  }
  if (clean_name.empty()) return "Corvane";
  if (clean_version.empty()) return "Corvane " + clean_name;
  return "Corvane " + clean_name + " " + clean_version;
}

SaveStamp save_stamp(const Application& app, std::string_view short_name) {
  const auto account = account_display_name(read_settings(app.identifier));
  return SaveStamp{generator_text(short_name, app.version),
                   document_user_name(read_name_in_documents(), account)};
}

}  // namespace corv::signin
