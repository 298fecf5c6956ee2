/*
 * Splits a control-plane URL into the scheme's TLS flag, host, port and the path after the
 * authority, and rebuilds the Host header from those parts. parse_endpoint returns nothing for an
 * unknown scheme, user information, an empty host, an unclosed bracket or a bad port. A missing
 * port becomes 443 or 80, depending on the scheme.
 */
#include "lumanor/client_core/plane/endpoint.h"

#include <algorithm>
#include <cctype>

namespace lumanor::client_core {

std::string Endpoint::host_header() const {
  // Brackets return only where the URL had them, so "[::1]:8443" gives "[::1]:8443". The port is
  // added only when the URL named it.
  std::string header = bracketed ? "[" + host + "]" : host;
  if (explicit_port) header += ":" + port;
  return header;
}

bool Endpoint::is_loopback() const { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

std::optional<Endpoint> parse_endpoint(std::string_view url) {
  Endpoint endpoint;
  std::string_view rest;
  for (const auto& [scheme, tls] :
       {std::pair{"https://", true}, {"http://", false}, {"wss://", true}, {"ws://", false}}) {
    if (url.starts_with(scheme)) {
      endpoint.tls = tls;
      rest = url.substr(std::string_view(scheme).size());
      break;
    }
  }
  if (rest.data() == nullptr) return std::nullopt;

  const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const auto authority = rest.substr(0, authority_end);
  endpoint.path_prefix = std::string(rest.substr(authority_end));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view port;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    endpoint.host = std::string(authority.substr(1, close - 1));
    endpoint.bracketed = true;
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(":")) return std::nullopt;
      port = after.substr(1);
      endpoint.explicit_port = true;
    }
  } else {
    // Without brackets the first colon splits host from port, so an unbracketed IPv6 address
    // leaves a colon in the port and is refused.
    const auto colon = authority.find(':');
    endpoint.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      endpoint.explicit_port = true;
    }
  }
  if (endpoint.host.empty()) return std::nullopt;
  if (endpoint.explicit_port) {
    // The length check keeps stoul in range before the 65535 test. "08080" passes with five
    // digits, "123456" fails on length, and "h:" fails on an empty port.
    if (port.empty() || port.size() > 5 ||
        !std::ranges::all_of(port, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        std::stoul(std::string(port)) > 65535) {
      return std::nullopt;
    }
    endpoint.port = std::string(port);
  } else {
    endpoint.port = endpoint.tls ? "443" : "80";
  }
  return endpoint;
}

}  // namespace lumanor::client_core
