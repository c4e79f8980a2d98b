#include "corv/signin/web_address.hpp"

#include <glib.h>

#include <memory>

#include "corv/text/utf8.hpp"

namespace corv::signin {
namespace {

constexpr std::string_view kSecure = "https://";
constexpr std::string_view kLoopback = "http://127.0.0.1:";
// The desktop's own way to open an address in the person's chosen browser.
constexpr const char* kOpener = "xdg-open";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only a port may stand between the loopback address and the path: anything else
// (such as "1@evil.example") would make another host the one that is reached.
bool loopback_with_port(std::string_view address) {
  if (!address.starts_with(kLoopback)) return false;
  std::string_view port = address.substr(kLoopback.size());
  port = port.substr(0, port.find_first_of("/?#"));
  if (port.empty()) return false;
  for (const char c : port) {
    if (!is_digit(c)) return false;
  }
  return true;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

std::optional<std::string> secure_web_address(std::string_view text) {
  const std::string_view address = text::trim(text);
  if (address.starts_with(kSecure) || loopback_with_port(address)) return std::string(address);
  return std::nullopt;
}

std::expected<void, std::string> open_secure_url(std::string_view text) {
  const auto address = secure_web_address(text);
  if (!address) return std::unexpected("Only a secure web address can be opened");
  char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(address->c_str()), nullptr};
  GError* raw = nullptr;
  // Without DO_NOT_REAP_CHILD the opener is started through an intermediate child,
  // so it never lingers as a zombie of this process.
  const gboolean started =
      g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw);
  const std::unique_ptr<GError, ErrorFree> error(raw);
  if (!started) {
    return std::unexpected("Could not open the browser: " +
                           std::string(error ? error->message : "the opener did not start"));
  }
  return {};
}

}  // namespace corv::signin
