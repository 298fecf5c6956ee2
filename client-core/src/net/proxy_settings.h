#pragma once
// Which HTTP proxy, if any, tunnels the connections to an HTTPS control plane.
//
// Read once when an ApiClient is built. The proxy comes from HTTPS_PROXY or https_proxy, else
// ALL_PROXY or all_proxy (empty values count as unset); NO_PROXY or no_proxy lists exempt hosts:
// "*" exempts every host, an entry exempts the host itself and its subdomains (a leading "." is
// ignored), IP entries match the same address. The proxy is "http://" (or a bare host:port) or
// "https://" (TLS to the proxy itself, verified like any server), with optional percent-encoded
// "user:password@" for Basic credentials. Either way it tunnels with CONNECT, so TLS still runs
// end to end with the control plane.

#include <functional>
#include <optional>
#include <string>

#include "lumanor/client_core/plane/endpoint.h"
#include "lumanor/protocol/secret.h"

namespace lumanor::client_core::net {

// Reads one environment variable; tests pass their own.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> process_environment(const char* name);

struct Proxy {
  Endpoint endpoint;     // tls for an "https://" proxy
  std::string variable;  // the environment variable that names it: errors name it, never its value
  // The Proxy-Authorization value ("Basic " and base64 of user:password), empty without
  // credentials; wiped when dropped.
  protocol::SecretBytes authorization;
};

// The proxy for connections to `server`: none unless `server` uses TLS and no exemption applies.
// Throws Error for a proxy setting that cannot be used (naming the variable, never its value,
// which may carry credentials).
std::optional<Proxy> proxy_for(const Endpoint& server, const EnvironmentLookup& environment = process_environment);

bool proxy_exempts(std::string_view no_proxy, std::string_view host);

}  // namespace lumanor::client_core::net
