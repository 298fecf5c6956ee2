#pragma once
// The HTTP/1.1 client under ApiClient: one connection per request, plain or TLS (system roots,
// SNI, host-name check), optionally through a proxy's CONNECT tunnel (itself over TLS, verified
// the same way, for an https proxy; with Basic credentials when the proxy setting gives them),
// all of it under one deadline of REQUEST_TIME_LIMIT from name lookup to the last byte of the
// reply body.
//
// Built once per ApiClient and shared by its copies. send() runs on the caller's executor and
// keeps nothing between requests, so several sends may run at once.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include "lumanor/client_core/plane/endpoint.h"
#include "lumanor/client_core/plane/http_exchange.h"
#include "net/proxy_settings.h"

namespace lumanor::client_core::net {

inline constexpr std::chrono::seconds REQUEST_TIME_LIMIT{15};
inline constexpr std::string_view USER_AGENT = "lumanor-client/0.5.0";

class HttpsClient {
 public:
  // `server` is the host that every request goes to; `proxy` the proxy that tunnels to it.
  HttpsClient(Endpoint server, std::optional<Proxy> proxy);

  // Sends `request` to the server with `target` as request target; `url` names it in errors.
  // Throws Error "error sending request for url (<url>)" over the cause (look-up, connection,
  // tunnel, TLS, time-out), or "error decoding response body for url (<url>)" when the body breaks off.
  boost::asio::awaitable<HttpReply> send(HttpRequest request, std::string target, std::string url) const;

 private:
  Endpoint server_;
  std::optional<Proxy> proxy_;
  std::unique_ptr<boost::asio::ssl::context> tls_;  // only when the server or the proxy speaks TLS
};

}  // namespace lumanor::client_core::net
