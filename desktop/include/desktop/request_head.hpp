#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <libsoup/soup.h>

// Reading a loopback request's head before any of its body: what it declares and
// whom it names.
namespace desktop {

// How often a header is given; a second Host, Origin or Content-Length could say
// something the first did not.
int header_count(SoupMessageHeaders* headers, const char* name);

// The body length the head declares, none when it declares no Content-Length. One
// that is repeated, empty, signed, not decimal or past 64 bits fails with the text
// of the 400 answer: the server would take it for a huge or negative count.
std::expected<std::optional<std::uint64_t>, std::string> declared_length(
    SoupMessageHeaders* headers);

// Whether the target the server resolved (from an absolute URI in the request line,
// else from the Host header) names this server: http, 127.0.0.1 or localhost, and
// the port.
bool names_this_server(GUri* uri, std::uint16_t port);

}  // namespace desktop
