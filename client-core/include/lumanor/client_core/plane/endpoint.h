#pragma once
// Where a control-plane URL actually connects: the one parse that both the HTTPS client and
// the WebSocket clients use, so the host a check looks at is the host that is dialled.

#include <optional>
#include <string>
#include <string_view>

namespace lumanor::client_core {

struct Endpoint {
  bool tls = false;         // "https" or "wss"
  std::string host;         // without brackets for IPv6 literals
  std::string port;         // explicit port, else 443 or 80
  std::string path_prefix;  // everything after the authority, possibly empty
  bool bracketed = false;   // the host was written as an IPv6 literal in brackets
  bool explicit_port = false;

  // The host as it goes into a Host header: brackets back around IPv6, port when explicit.
  std::string host_header() const;
  bool is_loopback() const;
};

// Parses "scheme://authority[path]" for the schemes http, https, ws and wss (lower case only).
// Refuses user-info ("user@host"), an empty host and a malformed port: such URLs are never
// dialled, because a check of the host text could otherwise disagree with the host reached.
std::optional<Endpoint> parse_endpoint(std::string_view url);

}  // namespace lumanor::client_core
