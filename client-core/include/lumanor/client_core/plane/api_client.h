#pragma once
// The one client through which both programs reach the control plane.
//
// Built once from the base URL: only an "https://" base, or plain "http://" to a loopback host
// (127.0.0.1, localhost, [::1]) for a development plane, is accepted. An HTTPS base goes through
// the proxy that the environment names (HTTPS_PROXY, else ALL_PROXY, minus NO_PROXY exemptions);
// a loopback base never uses a proxy. Every request gets its own connection and one 15-second
// deadline over name lookup, connect, proxy tunnel, TLS, sending and the whole reply.
//
// Cheap to copy (the copies share the configured client), holds no per-request state, and may
// be used from any executor; callers send one request after another from one task. The signed
// requests and the endpoint operations are free functions over it (signed_request.h,
// endpoints/).

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/plane/endpoint.h"
#include "lumanor/client_core/plane/http_exchange.h"

namespace lumanor::client_core {

namespace net {
class HttpsClient;
}

inline constexpr std::string_view HTTPS_REQUIRED = "lumanor API requires HTTPS except for loopback development";

class ApiClient {
 public:
  // Throws Error: HTTPS_REQUIRED for a base that is neither HTTPS nor loopback HTTP, or the
  // client's own error (an unusable proxy setting, TLS set-up).
  explicit ApiClient(std::string_view base_url);

  // The base without trailing slashes; requests go to base_url() followed by their path.
  const std::string& base_url() const { return base_url_; }
  // Where the base connects: scheme, host as dialled, port and path prefix.
  const Endpoint& endpoint() const { return endpoint_; }

  // Sends one request to base_url() + request.path and returns the reply whatever its status.
  // Throws Error "error sending request for url (…)" with the cause (refused, TLS, time-out).
  boost::asio::awaitable<HttpReply> send(HttpRequest request) const;

 private:
  std::string base_url_;
  Endpoint endpoint_;
  std::shared_ptr<const net::HttpsClient> https_;
};

}  // namespace lumanor::client_core
