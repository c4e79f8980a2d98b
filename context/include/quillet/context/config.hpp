#pragma once

#include <cstdint>
#include <string_view>

namespace quillet::context {

// Identity.
inline constexpr std::string_view kProductName = "Quillet";
inline constexpr std::string_view kPackageName = "quillet";
inline constexpr std::string_view kVersion = "0.8.0";
inline constexpr std::string_view kAppIdentifier = "example.corvane.quillet";
inline constexpr std::string_view kSuiteName = "Corvane";
inline constexpr std::string_view kSuiteSite = "https://corvane.example";

// The one window.
struct WindowConfig {
  std::string_view label;
  std::string_view url;  // inside the embedded page files
  std::string_view title;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t min_width;
  std::uint32_t min_height;
};
inline constexpr WindowConfig kMainWindow{"main", "index.html", "Quillet", 1360, 860, 720, 480};

// Where the page files are served from in the window.
inline constexpr std::string_view kPageScheme = "quillet";
inline constexpr std::string_view kPageOrigin = "quillet://localhost";
// The origin of the page's call channel, which the page may connect to.
inline constexpr std::string_view kIpcOrigin = "http://ipc.quillet.localhost";

// The three basemap tile services the map may draw from.
inline constexpr std::string_view kTileOrigins[] = {
    "https://tile.openstreetmap.org",
    "https://a.tile.opentopomap.org",
    "https://server.arcgisonline.com",
};

// The content security policy sent with every HTML page file: only our own scripts
// run, inline styles are allowed, images and connections reach only the listed hosts.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https://tile.openstreetmap.org https://a.tile.opentopomap.org "
    "https://server.arcgisonline.com; "
    "font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.quillet.localhost https://corvane.example "
    "https://tile.openstreetmap.org https://a.tile.opentopomap.org https://server.arcgisonline.com";

// The updater's settings.
inline constexpr std::string_view kUpdateEndpoint =
    "https://updates.corvane.example/updates/quillet/{{target}}/{{arch}}/{{current_version}}";
inline constexpr std::string_view kUpdateInstallMode = "passive";
// The public half of the key updates are signed with: the base64 of the signing
// tool's two-line public key text. Compiled in; nothing at run time replaces it.
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0E2NzM4NDhDQkEwNjM1MgpSV1JTWTZETFNEaG5laU"
    "VRNWpNNHRPdlBXTi8rWkl4UWk2bmdaUWxUUXJXcUh5dlBVU0QvQnFBcgo=";

}  // namespace quillet::context
